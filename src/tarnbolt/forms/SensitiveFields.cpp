#include "tarnbolt/forms/SensitiveFields.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace tarnbolt::SensitiveFields {

namespace {

// What labels and questions say, lower-cased, by language. Short words stand
// between word boundaries; the scripts without spaces match anywhere.
const QRegularExpression &labelWords()
{
    static const QRegularExpression words(
        QStringLiteral(
            // English
            "pass ?word|passwd|passcode|pass phrase|\\bpin\\b|pin code|card ?number|card no|credit card|debit card|"
            "card holder|cardholder|\\bcvv2?\\b|\\bcvc2?\\b|\\bcsc\\b|security code|card verification|"
            "expir(y|ation) date|expires|valid (thru|through|until)|\\biban\\b|\\bbic\\b|\\bswift\\b|"
            "\\bcards?\\b|\\bexpiry\\b|\\bexpiration\\b|\\bexp\\.? date\\b|\\bmm ?/ ?yy\\b|bank(ing)? details|"
            "bank info|bank account|"
            "account (number|no)|bank account|routing (number|no)|sort code|\\bssn\\b|social security|"
            "social insurance|national (id|identity|insurance)|\\bnin\\b|passport|driver.?s? licen|"
            "licen[cs]e number|tax (id|number|identification)|\\btin\\b|\\bein\\b|\\bitin\\b|one.?time|\\botp\\b|"
            "verification code|authentication code|security answer|\\b2fa\\b|mfa code|auth code|captcha|"
            // German
            "passwort|kennwort|geheimzahl|kartennummer|kreditkarte|karteninhaber|prüfnummer|prüfziffer|"
            "sicherheitscode|ablaufdatum|gültig bis|kontonummer|bankverbindung|bankleitzahl|\\bblz\\b|"
            "steuer-?id|steuernummer|steueridentifikationsnummer|sozialversicherungsnummer|personalausweis|"
            "ausweisnummer|reisepass|führerschein|einmalpasswort|einmalcode|bestätigungscode|\\bkarte\\b|"
            "kartendaten|ablaufdatum|bankdaten|"
            // Spanish
            "contraseña|\\bclave\\b|número de tarjeta|tarjeta de (crédito|débito)|código de seguridad|"
            "fecha de (caducidad|vencimiento)|cuenta bancaria|número de cuenta|\\bdni\\b|\\bnif\\b|"
            "pasaporte|seguridad social|código de verificación|código de un solo uso|\\btarjeta\\b|caducidad|"
            "vencimiento|datos bancarios|"
            // French
            "mot de passe|numéro de (la )?carte|carte (bancaire|de crédit)|cryptogramme|date d.expiration|"
            "\\brib\\b|numéro de compte|sécurité sociale|passeport|carte d.identité|code de vérification|"
            "code à usage unique|permis de conduire|numéro fiscal|\\bcarte\\b|coordonnées bancaires|"
            // Portuguese
            "\\bsenha\\b|número do cartão|cartão de (crédito|débito)|código de segurança|data de validade|"
            "conta bancária|número da conta|\\bcpf\\b|\\brg\\b|código de verificação|carteira de identidade|"
            "cartão|\\bvalidade\\b|dados bancários|"
            // Italian
            "parola d.ordine|numero (della )?carta|carta di credito|codice di sicurezza|data di scadenza|"
            "conto corrente|numero di conto|codice fiscale|passaporto|carta d.identità|codice di verifica|"
            "patente di guida|\\bcarta\\b|scadenza|dati bancari|coordinate bancarie|"
            // Turkish
            "şifre|\\bparola\\b|kart numarası|kredi kartı|güvenlik kodu|son kullanma|hesap numarası|"
            "tc kimlik|kimlik numarası|pasaport|doğrulama kodu|vergi numarası|\\bkart\\b|banka bilgileri|"
            // Dutch
            "wachtwoord|kaartnummer|creditcard|beveiligingscode|vervaldatum|rekeningnummer|\\bbsn\\b|"
            "burgerservicenummer|paspoort|verificatiecode|rijbewijs|\\bkaart\\b|bankgegevens|"
            // Polish
            "hasło|numer karty|karta kredytowa|kod bezpieczeństwa|data ważności|numer konta|\\bpesel\\b|"
            "\\bnip\\b|dowód osobisty|paszport|kod weryfikacyjny|prawo jazdy|\\bkart[aiyę]\\b|dane bankowe|"
            // Russian
            "пароль|номер карты|кредитн|код безопасности|срок действия|номер сч[её]та|\\bинн\\b|снилс|"
            "паспорт|код подтверждения|одноразов|пин-код|карт(а|ы|у|е|ой|оч)|реквизиты|"
            // Arabic
            "كلمة المرور|كلمة السر|رقم البطاقة|بطاقة الائتمان|رمز الأمان|تاريخ الانتهاء|رقم الحساب|"
            "رقم الهوية|جواز السفر|رمز التحقق|بطاقة|البيانات المصرفية|تفاصيل البنك|"
            // Chinese
            "密码|密碼|卡号|卡號|信用卡|银行卡|銀行卡|安全码|有效期|银行账户|銀行帳戶|身份证|身分證|护照|護照|"
            "验证码|驗證碼|社会保障号|银行信息|銀行資料|到期|"
            // Japanese
            "パスワード|暗証番号|カード番号|クレジットカード|セキュリティコード|有効期限|口座番号|"
            "マイナンバー|個人番号|パスポート|旅券番号|運転免許|認証コード|確認コード|ワンタイム|カード|銀行口座|"
            "口座情報"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return words;
}

// What names and ids say: the words of a name once its separators are
// spaces, or the whole name run together.
const QRegularExpression &nameWords()
{
    static const QRegularExpression words(
        QStringLiteral("\\b(pass|pwd|passwd|password|passcode|pin|cvv|cvv2|cvc|cvc2|csc|ccv|ccnum|cardnum|"
                       "cardnumber|ccnumber|ccexp|expiry|iban|bic|swift|routing|ssn|sin|nin|tin|ein|itin|"
                       "passport|otp|totp|mfa|2fa|captcha|dni|nif|cpf|pesel|bsn|inn|snils|card|expiration|"
                       "expdate|bank)\\b|password|passwd|"
                       "passcode|cardnumber|card number|creditcard|credit card|card cvc|card cvv|securitycode|"
                       "security code|accountnumber|account number|bankaccount|bank account|sortcode|sort code|"
                       "socialsecurity|social security|taxid|tax id|nationalid|national id|onetime|one time|"
                       "verificationcode|verification code|authcode|auth code"),
        QRegularExpression::CaseInsensitiveOption);
    return words;
}

QString spaced(QString name)
{
    // camelCase, snake_case, kebab-case and bracketed names as words.
    static const QRegularExpression camel(QStringLiteral("([a-z])([A-Z])"));
    name.replace(camel, QStringLiteral("\\1 \\2"));
    static const QRegularExpression separators(QStringLiteral("[-_.\\[\\]:/]+"));
    name.replace(separators, QStringLiteral(" "));
    return name.toLower();
}

// The text without its format characters (zero-width spaces and joiners,
// direction marks, soft hyphens: Unicode's Cf), which a page can put inside
// a word to hide it from matching.
QString withoutFormatCharacters(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char32_t c = text.at(k).isHighSurrogate() && k + 1 < text.size()
            ? QChar::surrogateToUcs4(text.at(k), text.at(k + 1))
            : text.at(k).unicode();
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        if (QChar::category(c) != QChar::Other_Format)
            plain += text.mid(k, units);
        k += units - 1;
    }
    return plain;
}

// The digits of a value written as digits with spaces or dashes between groups.
std::optional<QString> groupedDigits(const QString &value)
{
    static const QRegularExpression grouped(QStringLiteral("^[0-9]+([ -][0-9]+)*$"));
    const QString trimmed = value.trimmed();
    if (!grouped.match(trimmed).hasMatch())
        return std::nullopt;
    QString digits = trimmed;
    digits.remove(u' ');
    digits.remove(u'-');
    return digits;
}

bool passesLuhn(const QString &digits)
{
    int sum = 0;
    bool twice = false;
    for (qsizetype k = digits.size() - 1; k >= 0; --k) {
        int d = digits.at(k).digitValue();
        if (twice && (d *= 2) > 9)
            d -= 9;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool isIban(const QString &value)
{
    QString compact = value.trimmed().toUpper();
    compact.remove(u' ');
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$"));
    if (!shape.match(compact).hasMatch())
        return false;
    const QString rearranged = compact.mid(4) + compact.left(4);
    int remainder = 0;
    for (const QChar c : rearranged) {
        const int n = c.isDigit() ? c.digitValue() : c.unicode() - 'A' + 10;
        remainder = n >= 10 ? (remainder * 100 + n) % 97 : (remainder * 10 + n) % 97;
    }
    return remainder == 1;
}

// Fields whose answers are numbers of the user's own that may look like a
// one-time code: postal codes, telephone numbers, amounts, dates.
bool takesOwnNumbers(const Description &field)
{
    static const QRegularExpression words(
        QStringLiteral("postal|post ?code|\\bzip\\b|zip ?code|postleitzahl|\\bplz\\b|código postal|\\bcep\\b|"
                       "code postal|\\bcap\\b|codice postale|posta kodu|kod pocztowy|почтовый индекс|\\bиндекс\\b|"
                       "الرمز البريدي|邮编|郵遞區號|郵便番号|phone|\\btel\\b|telefon|téléphone|teléfono|telefone|"
                       "telefono|телефон|هاتف|电话|電話|mobile|handy|celular|móvil|portable|salary|amount|price|"
                       "income|\\bpay\\b|gehalt|betrag|salario|importe|salaire|montant|salário|valor|stipendio|"
                       "importo|maaş|tutar|salaris|bedrag|wynagrodzenie|kwota|зарплат|сумма|راتب|مبلغ|薪|金额|給与|"
                       "金額|date|birth|year|datum|geburt|fecha|año|naissance|année|data|nascimento|nascita|tarih|"
                       "doğum|geboorte|urodzenia|дата|рождения|год|تاريخ|日期|出生|日付|生年月日"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString ac = field.autocomplete.toLower();
    if (ac.contains(QLatin1String("postal-code")) || ac.contains(QLatin1String("tel")))
        return true;
    const QString type = field.type.trimmed().toLower();
    if (type == QLatin1String("tel"))
        return true;
    return words.match(withoutFormatCharacters(spaced(field.name) + u' ' + field.label)).hasMatch();
}

} // namespace

bool namesSensitive(const QString &text)
{
    return !text.isEmpty() && labelWords().match(withoutFormatCharacters(text)).hasMatch();
}

bool looksLikeCardNumber(const QString &value)
{
    const std::optional<QString> digits = groupedDigits(value);
    return digits && digits->size() >= 12 && digits->size() <= 19 && passesLuhn(*digits);
}

bool looksLikeIban(const QString &value)
{
    return isIban(value);
}

bool looksLikeOneTimeCode(const QString &value)
{
    const std::optional<QString> digits = groupedDigits(value);
    return digits && digits->size() == 6 && value.trimmed().count(u' ') + value.trimmed().count(u'-') <= 1;
}

bool refusesValue(const QString &value, const Description &field)
{
    const QString plain = withoutFormatCharacters(value);
    return looksLikeCardNumber(plain) || looksLikeIban(plain)
        || (looksLikeOneTimeCode(plain) && !takesOwnNumbers(field));
}

bool isSensitive(const Description &field)
{
    const QString type = field.type.trimmed().toLower();
    if (type == QLatin1String("password"))
        return true;
    for (const QString &token : field.autocomplete.toLower().split(u' ', Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1String("cc-")) || token == QLatin1String("current-password")
            || token == QLatin1String("new-password") || token == QLatin1String("one-time-code"))
            return true;
    }
    if (type == QLatin1String("checkbox") || type == QLatin1String("radio"))
        return false;
    if (!field.name.isEmpty() && nameWords().match(spaced(withoutFormatCharacters(field.name))).hasMatch())
        return true;
    return namesSensitive(field.label);
}

} // namespace tarnbolt::SensitiveFields
