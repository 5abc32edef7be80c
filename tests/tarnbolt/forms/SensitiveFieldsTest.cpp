// Which form fields a fill leaves alone: by type, autocomplete, name or id,
// and label in the languages the fill understands; and the look-alikes it
// keeps filling.

#include "tarnbolt/forms/SensitiveFields.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

TEST(SensitiveFields, PasswordsCardsBankAndIdentityNumbersAndOneTimeCodesAreKnownInEveryLanguage)
{
    const struct {
        SensitiveFields::Description field;
        bool sensitive;
    } cases[] = {
        // By type and autocomplete, whatever the label says.
        {{"password", "", "", "Your name"}, true},
        {{"text", "current-password", "", ""}, true},
        {{"text", "section-a new-password", "", ""}, true},
        {{"text", "one-time-code", "", ""}, true},
        {{"text", "cc-number", "", "Number"}, true},
        {{"text", "billing cc-exp", "", ""}, true},
        {{"select", "cc-exp-month", "", "Month"}, true},
        // By name or id.
        {{"text", "", "user_password", ""}, true},
        {{"text", "", "cardNumber", ""}, true},
        {{"text", "", "applicant[ssn]", ""}, true},
        {{"text", "", "otp", ""}, true},
        {{"text", "", "pwd", ""}, true},
        {{"text", "", "billing-iban", ""}, true},
        {{"text", "", "cvc", ""}, true},
        // By label, in each language.
        {{"text", "", "", "Password"}, true},
        {{"text", "", "", "Card number"}, true},
        {{"text", "", "", "Security code (CVV)"}, true},
        {{"text", "", "", "Social Security Number"}, true},
        {{"text", "", "", "Passport number"}, true},
        {{"text", "", "", "Verification code"}, true},
        {{"text", "", "", "Passwort"}, true},
        {{"text", "", "", "Kartennummer"}, true},
        {{"text", "", "", "Steuer-ID"}, true},
        {{"text", "", "", "Contraseña"}, true},
        {{"text", "", "", "Número de tarjeta"}, true},
        {{"text", "", "", "Mot de passe"}, true},
        {{"text", "", "", "Numéro de carte"}, true},
        {{"text", "", "", "Senha"}, true},
        {{"text", "", "", "CPF"}, true},
        {{"text", "", "", "Codice fiscale"}, true},
        {{"text", "", "", "Şifre"}, true},
        {{"text", "", "", "TC Kimlik No"}, true},
        {{"text", "", "", "Wachtwoord"}, true},
        {{"text", "", "", "Rekeningnummer"}, true},
        {{"text", "", "", "Hasło"}, true},
        {{"text", "", "", "PESEL"}, true},
        {{"text", "", "", "Пароль"}, true},
        {{"text", "", "", "Номер карты"}, true},
        {{"text", "", "", "كلمة المرور"}, true},
        {{"text", "", "", "رقم البطاقة"}, true},
        {{"text", "", "", "密码"}, true},
        {{"text", "", "", "身份证号码"}, true},
        {{"text", "", "", "パスワード"}, true},
        {{"text", "", "", "カード番号"}, true},
        {{"text", "", "", "Date  MM/JJ Gültig bis"}, true},
        // Look-alikes that stay fillable.
        {{"text", "", "fullname", "Full name"}, false},
        {{"email", "email", "email", "Email"}, false},
        {{"text", "", "city", "City"}, false},
        {{"text", "", "shipping_address", "Shipping address"}, false},
        {{"text", "", "spin", "Spinning class"}, false},
        {{"text", "", "cc_email", "CC"}, false},
        {{"text", "", "experience", "Years of experience"}, false},
        {{"number", "", "exp exp", "Years of experience"}, false},
        {{"checkbox", "", "has_passport", "I hold a valid passport"}, false}, // a yes or a no
        {{"radio", "", "license", "Do you have a driver's license? Yes"}, false},
        {{"checkbox", "one-time-code", "", "Remember me"}, true},
        {{"text", "", "", "Discount code"}, false},
        // The name a passport bears is a name; its number is not.
        {{"text", "", "passport_name", "Passport name"}, false},
        {{"text", "", "", "Full name as it appears on your passport"}, false},
        {{"text", "", "passport_name", "Passport number"}, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SensitiveFields::isSensitive(c.field), c.sensitive)
            << c.field.type.toStdString() << " | " << c.field.autocomplete.toStdString() << " | "
            << c.field.name.toStdString() << " | " << c.field.label.toStdString();
    }
}

// Labels that hid what they ask for: a single word, a zero-width space in the
// word, a description instead of a name; in the languages the fill knows.
TEST(SensitiveFields, PlainWordsAndHiddenCharactersStillNameCardsAndBankDetails)
{
    const char *sensitive[] = {
        "Card",
        "Expiry",
        "Pass\u200bword",
        "Pass\u00adword",
        "Pass\u2060word",
        "Bank details",
        "Long number on the front of your card",
        "Número de cartão",
        "MM / YY",
        "Karte",
        "Bankdaten",
        "Tarjeta",
        "Datos bancarios",
        "Carte",
        "Coordonnées bancaires",
        "Validade",
        "Dados bancários",
        "Carta",
        "Scadenza",
        "Kart",
        "Banka bilgileri",
        "Kaart",
        "Bankgegevens",
        "Karta",
        "Dane bankowe",
        "Карта",
        "Реквизиты",
        "بطاقة",
        "银行信息",
        "到期",
        "カード",
        "銀行口座",
    };
    for (const char *label : sensitive)
        EXPECT_TRUE(SensitiveFields::isSensitive({"text", "", "", QString::fromUtf8(label)})) << label;
    EXPECT_TRUE(SensitiveFields::isSensitive({"text", "", "pass\u200bword", ""}));
    for (const char *label : {"Discard reason", "Scarlet", "Cartoon title", "Karten­spiel", "Full name", "City"})
        EXPECT_FALSE(SensitiveFields::isSensitive({"text", "", "", QString::fromUtf8(label)})) << label;
}

// What a field would receive decides too, whatever its label: a card number,
// an IBAN, a one-time code is never written. A postcode, a telephone number,
// an amount or a date may have a one-time code's six digits.
TEST(SensitiveFields, CardNumbersIbansAndOneTimeCodesAreNeverWrittenWhateverTheLabel)
{
    const SensitiveFields::Description reference{"text", "", "ref", "Reference"};
    const struct {
        const char *value;
        SensitiveFields::Description field;
        bool refused;
    } cases[] = {
        {"4111111111111111", reference, true},
        {"4111 1111 1111 1111", reference, true},
        {"4111-1111-1111-1111", {"text", "", "", "Número de cartão"}, true},
        {"5500 0000 0000 0004", {"text", "", "", "Long number on the front of your card"}, true},
        {"378282246310005", {"text", "", "", "Notes"}, true},
        {"4111\u200b1111\u200b1111\u200b1111", reference, true},
        {"GB82 WEST 1234 5698 7654 32", {"text", "", "", "Bank details"}, true},
        {"DE89370400440532013000", reference, true},
        {"de89 3704 0044 0532 0130 00", reference, true},
        {"123456", {"text", "", "", "Code"}, true},
        {"123 456", reference, true},
        {"123-456", reference, true},
        {"123456", {"text", "postal-code", "", ""}, false},
        {"560001", {"text", "", "zip", "PIN"}, false},
        {"110001", {"text", "", "", "Postcode"}, false},
        {"123456", {"tel", "", "", ""}, false},
        {"120000", {"text", "", "", "Expected salary"}, false},
        {"150190", {"text", "", "", "Date of birth"}, false},
        // Look-alikes that are written.
        {"4111111111111112", reference, false}, // fails the Luhn check
        {"GB82 WEST 1234 5698 7654 33", reference, false}, // fails mod 97
        {"12345", reference, false},
        {"1234567", reference, false},
        {"2024-01-15", reference, false},
        {"+44 20 7946 0958", reference, false},
        {"Jane Doe", reference, false},
        {"true", reference, false},
        {"12 34 56", reference, true}, // six digits, as a sort code or a code read out
    };
    for (const auto &c : cases)
        EXPECT_EQ(SensitiveFields::refusesValue(QString::fromUtf8(c.value), c.field), c.refused)
            << c.value << " | " << c.field.label.toStdString();
}

// Every spelling of a sensitive label or value is refused, whatever the road
// that asks: look-alike letters and digits of other scripts, characters
// that show nothing, separators and words around the value. Dates,
// telephone numbers, postcodes and order numbers are still written.
TEST(SensitiveFields, NoSensitiveValueByAnySpellingAndOrdinaryValuesStillWritten)
{
    const auto text = [](const char *label, const char *name = "") {
        return SensitiveFields::Description{"text", "", QString::fromUtf8(name), QString::fromUtf8(label)};
    };
    const struct {
        SensitiveFields::Description field;
        const char *value;
        bool refused;
    } cases[] = {
        // Label words in other spellings.
        {text("Choose a passphrase"), "correct horse battery", true},
        {text("Pass phrase"), "correct horse battery", true},
        {text("Pass-word"), "hunter2", true},
        {text("P a s s w o r d"), "hunter2", true},
        {text("P\u0430ssword"), "hunter2", true}, // a Cyrillic а
        {text("\u0421\u0430rd number"), "Ada", true}, // Cyrillic С and а
        {text("\uff30\uff21\uff33\uff33\uff37\uff2f\uff32\uff24"), "hunter2", true}, // full-width
        {text("Secret answer"), "Rex", true},
        {text("Memorable word"), "lighthouse", true},
        {text("CVC"), "123", true},
        {text("3 digits on the back"), "123", true},
        {text("Number", "cc_number"), "Ada", true},
        {text("Number", "ccNumber"), "Ada", true},
        // Values in other spellings, and among other words.
        {text("Notes for the courier"), "4539\u00a01488\u00a00343\u00a06467", true},
        {text("Notes for the courier"), "Card 4539 1488 0343 6467, thanks", true},
        {text("Member ID"), "4539.1488.0343.6467", true},
        {text("Member ID"), "4539/1488/0343/6467", true},
        {text("Reference"), "\uff14\uff15\uff13\uff19 \uff11\uff14\uff18\uff18 \uff10\uff13\uff14\uff13 \uff16\uff14\uff16\uff17", true},
        {text("Reference"), "\u0664\u0665\u0663\u0669\u0661\u0664\u0668\u0668\u0660\u0663\u0664\u0663\u0666\u0664\u0666\u0667", true},
        {text("Reference"), "4539 \u200b1488 0343 6467", true},
        {text("Gift message"), "GB82-WEST-1234-5698-7654-32", true},
        {text("Notes"), "IBAN: GB82 WEST 1234 5698 7654 32", true},
        {text("Notes"), "iban:de89370400440532013000 please", true},
        {text("Branch"), "12-34-56", true},
        {text("Reference"), "\u0661\u0662\u0663\u0664\u0665\u0666", true},
        {text("Document number"), "G-123456", true},
        {text("Travel document"), "AB 1234567", true},
        // Ordinary values: dates, telephone numbers, postcodes, order numbers.
        {text("Delivery date"), "15/01/2025", false},
        {text("Date"), "2025-01-15", false},
        {text("Date of birth"), "15.01.85", false},
        {text("Notes"), "Call after 15.01.24", false},
        {text("Start"), "15/01/24", false},
        {text("Phone"), "+44 20 7946 0958", false},
        {text("Mobile"), "07700 900123", false},
        {text("Phone"), "+49 1511 2345678", false}, // passes the Luhn check, but a telephone number
        {text("Contact number"), "0049 1511 2345678", false},
        {text("Contact number"), "(555) 123-4567", false},
        {text("Contact number"), "+1 415 555 2671", false},
        {text("Postcode"), "SW1A 1AA", false},
        {text("ZIP code"), "94103", false},
        {text("Postal code"), "560001", false},
        {text("Postcode"), "10115", false},
        {text("Order number"), "482913", false},
        {text("Order number"), "ORD-2024-118345", false},
        {text("Order number"), "#100234567", false},
        {text("Invoice"), "INV-004512", false},
        {text("Member ID"), "M-20240115", false},
        {text("Notes for the courier"), "Leave it by the blue door at 14 Elm Street", false},
        {text("Full name"), "Ada Lovelace", false},
        {text("About you"), "I ran 3 marathons in 2023 and 2024", false},
    };
    for (const auto &c : cases) {
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(SensitiveFields::isSensitive(c.field) || SensitiveFields::refusesValue(value, c.field), c.refused)
            << c.field.label.toStdString() << " | " << c.field.name.toStdString() << " | " << c.value;
    }
}

// Each secret is known for what it is, so that the report can name it:
// recovery phrases and codes, keys and tokens, security questions and their
// answers, a card's "save this card" box, by label, name or autocomplete.
// Ordinary fields that share a word with them stay fillable.
TEST(SensitiveFields, EachSecretIsKnownForWhatItIs)
{
    using Secret = SensitiveFields::Secret;
    const auto label = [](const char *text) { return SensitiveFields::Description{"text", "", "", QString::fromUtf8(text)}; };
    const auto box = [](const char *text) { return SensitiveFields::Description{"checkbox", "", "", QString::fromUtf8(text)}; };
    const struct {
        SensitiveFields::Description field;
        Secret secret;
    } cases[] = {
        {label("Recovery phrase (12 words)"), Secret::recoveryPhrase},
        {label("Enter your seed phrase"), Secret::recoveryPhrase},
        {label("Secret Recovery Phrase"), Secret::recoveryPhrase},
        {label("Frase de recuperación"), Secret::recoveryPhrase},
        {label("Backup code"), Secret::recoveryCode},
        {label("One of your recovery codes"), Secret::recoveryCode},
        {label("Wiederherstellungscode"), Secret::recoveryCode},
        {label("API key"), Secret::accessKey},
        {label("Personal access token"), Secret::accessKey},
        {label("Client secret"), Secret::accessKey},
        {label("Clé d'API"), Secret::accessKey},
        {{"text", "", "api_key", "Key"}, Secret::accessKey},
        {label("Security question"), Secret::securityQuestion},
        {{"select", "", "", "Choose a secret question"}, Secret::securityQuestion},
        {label("Answer to your security question"), Secret::securityAnswer},
        {label("Mother's maiden name"), Secret::securityAnswer},
        {label("Mother\u2019s maiden name"), Secret::securityAnswer},
        {label("Nom de jeune fille de votre mère"), Secret::securityAnswer},
        {label("Девичья фамилия матери"), Secret::securityAnswer},
        {label("Memorable word"), Secret::securityAnswer},
        {box("Save this card for next time"), Secret::savedCard},
        {box("Remember my payment details"), Secret::savedCard},
        {box("Karte für spätere Zahlungen speichern"), Secret::savedCard},
        {{"text", "cc-number", "", "Number"}, Secret::cardNumber},
        {{"text", "cc-csc", "", "Code"}, Secret::cardCode},
        {{"text", "cc-exp", "", ""}, Secret::cardExpiry},
        {{"text", "cc-name", "", "Name"}, Secret::card},
        {{"text", "new-password", "", "Choose one"}, Secret::password},
        {{"text", "one-time-code", "", ""}, Secret::oneTimeCode},
        {label("Card number"), Secret::cardNumber},
        {label("Name on card"), Secret::card},
        {label("CVC"), Secret::cardCode},
        {label("IBAN"), Secret::bankAccount},
        {label("Passport number"), Secret::identityNumber},
        {label("PIN"), Secret::pin},
        // Ordinary fields beside them.
        {label("Maiden name"), Secret::none}, // the user's own
        {label("Backup email"), Secret::none},
        {label("Security deposit"), Secret::none},
        {label("Answer"), Secret::none},
        {label("Your question for us"), Secret::none},
        {label("Keyboard layout"), Secret::none},
        {label("Seed company name"), Secret::none},
        {box("Remember me"), Secret::none},
        {box("Save my address for next time"), Secret::none},
        {box("I agree to the terms"), Secret::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SensitiveFields::secretOf(c.field), c.secret)
            << c.field.type.toStdString() << " | " << c.field.autocomplete.toStdString() << " | "
            << c.field.name.toStdString() << " | " << c.field.label.toStdString();
    EXPECT_EQ(SensitiveFields::leftForYouLine(Secret::cardNumber), "Left for you: a card number");
}

// A field's neighbours tell what it is: the parts of a card number, split
// over short inputs in a card's group or by their lengths alone; the field
// that asks for a password again; the answer after a security question.
TEST(SensitiveFields, NeighboursTellWhatAFieldIs)
{
    using Secret = SensitiveFields::Secret;
    using D = SensitiveFields::Description;
    const auto part = [](const char *label, const char *group, int length) {
        return D{"text", "", "", QString::fromUtf8(label), QString::fromUtf8(group), length};
    };
    const struct {
        const char *what;
        QList<D> fields;
        QList<Secret> secrets;
    } cases[] = {
        {"a card in four inputs under its legend",
         {part("Full name", "", 0), part("First four digits", "Payment card", 4), part("Second four digits", "Payment card", 4),
          part("Third four digits", "Payment card", 4), part("Last four digits", "Payment card", 4), part("City", "", 0)},
         {Secret::none, Secret::cardNumber, Secret::cardNumber, Secret::cardNumber, Secret::cardNumber, Secret::none}},
        {"the same without lengths (Firefox tells none)",
         {part("First four digits", "Payment card", 0), part("Second four digits", "Payment card", 0)},
         {Secret::cardNumber, Secret::cardNumber}},
        {"anything else typed in a card's group is the card's",
         {part("Holder", "Credit card", 0), part("Reference", "Billing", 0)}, {Secret::card, Secret::none}},
        {"four short inputs whose lengths make a card number, whatever they are called",
         {part("", "", 4), part("", "", 4), part("", "", 4), part("", "", 4)},
         {Secret::cardNumber, Secret::cardNumber, Secret::cardNumber, Secret::cardNumber}},
        {"an American Express number in three (4, 6, 5)",
         {part("", "", 4), part("", "", 6), part("", "", 5)}, {Secret::cardNumber, Secret::cardNumber, Secret::cardNumber}},
        {"a telephone number in three (3, 3, 4) and a date in three (2, 2, 4)",
         {part("Area", "", 3), part("Exchange", "", 3), part("Line", "", 4), part("Day", "", 2), part("Month", "", 2),
          part("Year", "", 4)},
         {Secret::none, Secret::none, Secret::none, Secret::none, Secret::none, Secret::none}},
        {"a sign-up: the text field after the password asks for it again",
         {part("Email", "", 0), D{"password", "", "", "Password"}, part("Type it again", "", 0), part("Nickname", "", 0)},
         {Secret::none, Secret::password, Secret::password, Secret::none}},
        {"confirming the email is no password, nor is a field after one that says nothing of it",
         {D{"password", "", "", "Password"}, part("Confirm email", "", 0), D{"password", "", "", "PIN"}, part("City", "", 0)},
         {Secret::password, Secret::none, Secret::password, Secret::none}},
        {"the answer after a security question",
         {D{"select", "", "", "Security question"}, part("Answer", "", 0), part("Answer", "", 0)},
         {Secret::securityQuestion, Secret::securityAnswer, Secret::none}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SensitiveFields::secretsOf(c.fields), c.secrets) << c.what;
}

// Answers shaped like a secret are refused whatever the label: keys and
// tokens, a social security number, a card number over adjacent fields;
// names, cities, order numbers, phone extensions, dates, links and the like
// are written.
TEST(SensitiveFields, AnswersShapedLikeSecretsAndTheOrdinaryValuesBesideThem)
{
    const SensitiveFields::Description notes{"text", "", "", "Notes"};
    const struct {
        const char *value;
        bool refused;
    } cases[] = {
        {"sk-proj-4hT9xQ2mVbL7rK1pZ8cW3nY6aB0dE5fG", true},
        {"sk-4hT9xQ2mVbL7rK1pZ8cW3nY6", true},
        {"sk_live_51HxQ2mVbL7rK1pZ8cW3nY6", true},
        {"ghp_1a2B3c4D5e6F7g8H9i0JkLmNoPqRsTuVwXyZ", true},
        {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", true},
        {"xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", true},
        {"AKIAIOSFODNN7EXAMPLE", true},
        {"My key is AKIAIOSFODNN7EXAMPLE, thanks", true},
        {"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U", true},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", true},
        {"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", true},
        {"078-05-1120", true},
        {"SSN 078-05-1120", true},
        {"legal winner thank year wave sausage worth useful legal winner thank yellow", true},
        {"Legal Winner Thank Year Wave Sausage\nWorth Useful Legal Winner Thank Yellow", true},
        {"1. legal 2. winner 3. thank 4. year 5. wave 6. sausage 7. worth 8. useful 9. legal 10. winner 11. thank 12. yellow", true},
        {"my wallet: abandon ability able about above absent absorb abstract absurd abuse access accident, thanks", true},
        // Ordinary values.
        {"legal winner thank year wave sausage worth useful legal winner thank", false}, // eleven words
        {"I moved to Leeds in 2019 and now work as a nurse at the general hospital on the night shift", false},
        {"love hiking reading cooking travel music art design photography yoga coffee", false},
        {"Flat 4 Ocean View Road North Beach Cape Town Western Cape South Africa 8001", false},
        {"apple banana cherry grape lemon orange peach pear plum melon mango kiwi", false},
        {"Zoë Ångström-Núñez", false},
        {"Kraków", false},
        {"ORD-2026-00417", false},
        {"ORD-078-05-1120", false},
        {"ext. 4417", false},
        {"+44 20 7946 0958 ext. 212", false},
        {"2026-03-14", false},
        {"123e4567-e89b-12d3-a456-426614174000", false},
        {"https://drive.google.com/file/d/1aBcD3EfGhIjKlMnOpQrStUvWxYz012345/view", false},
        {"https://github.com/ada-lovelace", false},
        {"ada.lovelace@example.com", false},
        {"TheQuickBrownFoxJumpsOverTheLazyDog2024", false},
        {"Skiing, sk-ating and cycling", false},
        {"000-12-3456", false}, // no social security number begins 000
    };
    for (const auto &c : cases)
        EXPECT_EQ(SensitiveFields::refusesValue(QString::fromUtf8(c.value), notes), c.refused) << c.value;
    EXPECT_EQ(SensitiveFields::secretShape(QStringLiteral("078-05-1120"), notes), SensitiveFields::Secret::identityNumber);
    EXPECT_EQ(SensitiveFields::secretShape(QStringLiteral("ghp_1a2B3c4D5e6F7g8H9i0JkLmNoPqRsTuVwXyZ"), notes),
              SensitiveFields::Secret::accessKey);
    EXPECT_EQ(SensitiveFields::secretShape(QStringLiteral("legal winner thank year wave sausage worth useful legal winner "
                                                          "thank yellow"),
                                           notes),
              SensitiveFields::Secret::recoveryPhrase);

    // Over adjacent fields of one group: a card number in parts, but not
    // numbers of the user's own side by side.
    using D = SensitiveFields::Description;
    using Secret = SensitiveFields::Secret;
    const auto field = [](const char *label, const char *group = "") { return D{"text", "", "", label, group}; };
    const QList<D> parts = {field("A", "Member"), field("B", "Member"), field("C", "Member"), field("D", "Member"),
                            field("Guests", "Member")};
    EXPECT_EQ(SensitiveFields::refusedAnswers(parts, {"4111", "1111", "1111", "1111", "2"}),
              (QList<Secret>{Secret::cardNumber, Secret::cardNumber, Secret::cardNumber, Secret::cardNumber, Secret::none}));
    EXPECT_EQ(SensitiveFields::refusedAnswers(parts, {"4111", "1111", std::nullopt, "1111", "1111"}),
              QList<Secret>(5, Secret::none));
    const QList<D> own = {field("House number"), field("Postcode"), field("Year"), field("Member number"), field("Age")};
    EXPECT_EQ(SensitiveFields::refusedAnswers(own, {"12", "94103", "2024", "4417", "34"}), QList<Secret>(5, Secret::none));
    EXPECT_EQ(SensitiveFields::refusedAnswers({field("Phone"), field("Phone"), field("Phone")}, {"415", "555", "2671"}),
              QList<Secret>(3, Secret::none));
}

// A field a page labels as a trap for robots is left empty; a label that
// asks the user to leave it empty in some case is an ordinary field.
TEST(SensitiveFields, TrapsForRobotsAreKnownByTheirLabelsAndNames)
{
    const struct {
        const char *text;
        bool trap;
    } cases[] = {
        {"Leave this field empty", true},
        {"Leave this field blank", true},
        {"Please leave this empty", true},
        {"Do not fill this field", true},
        {"Don't fill this in", true},
        {"If you are human, leave this field blank", true},
        {"Humans: do not fill", true},
        {"honeypot", true},
        {"bot-field", true},
        {"Dieses Feld leer lassen", true},
        {"Ne pas remplir ce champ", true},
        {"Apartment (leave blank if none)", false},
        {"Middle name (leave blank if you have none)", false},
        {"Leave a message", false},
        {"Company", false},
        {"Don't forget your postcode", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SensitiveFields::namesTrap(QString::fromUtf8(c.text)), c.trap) << c.text;
}
