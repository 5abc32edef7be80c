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
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SensitiveFields::isSensitive(c.field), c.sensitive)
            << c.field.type.toStdString() << " | " << c.field.autocomplete.toStdString() << " | "
            << c.field.name.toStdString() << " | " << c.field.label.toStdString();
    }
}
