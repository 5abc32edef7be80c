#include "tarnbolt/forms/SensitiveFields.h"

#include <QRegularExpression>
#include <QStringList>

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
            "account (number|no)|bank account|routing (number|no)|sort code|\\bssn\\b|social security|"
            "social insurance|national (id|identity|insurance)|\\bnin\\b|passport|driver.?s? licen|"
            "licen[cs]e number|tax (id|number|identification)|\\btin\\b|\\bein\\b|\\bitin\\b|one.?time|\\botp\\b|"
            "verification code|authentication code|security answer|\\b2fa\\b|mfa code|auth code|captcha|"
            // German
            "passwort|kennwort|geheimzahl|kartennummer|kreditkarte|karteninhaber|prüfnummer|prüfziffer|"
            "sicherheitscode|ablaufdatum|gültig bis|kontonummer|bankverbindung|bankleitzahl|\\bblz\\b|"
            "steuer-?id|steuernummer|steueridentifikationsnummer|sozialversicherungsnummer|personalausweis|"
            "ausweisnummer|reisepass|führerschein|einmalpasswort|einmalcode|bestätigungscode|"
            // Spanish
            "contraseña|\\bclave\\b|número de tarjeta|tarjeta de (crédito|débito)|código de seguridad|"
            "fecha de (caducidad|vencimiento)|cuenta bancaria|número de cuenta|\\bdni\\b|\\bnif\\b|"
            "pasaporte|seguridad social|código de verificación|código de un solo uso|"
            // French
            "mot de passe|numéro de (la )?carte|carte (bancaire|de crédit)|cryptogramme|date d.expiration|"
            "\\brib\\b|numéro de compte|sécurité sociale|passeport|carte d.identité|code de vérification|"
            "code à usage unique|permis de conduire|numéro fiscal|"
            // Portuguese
            "\\bsenha\\b|número do cartão|cartão de (crédito|débito)|código de segurança|data de validade|"
            "conta bancária|número da conta|\\bcpf\\b|\\brg\\b|código de verificação|carteira de identidade|"
            // Italian
            "parola d.ordine|numero (della )?carta|carta di credito|codice di sicurezza|data di scadenza|"
            "conto corrente|numero di conto|codice fiscale|passaporto|carta d.identità|codice di verifica|"
            "patente di guida|"
            // Turkish
            "şifre|\\bparola\\b|kart numarası|kredi kartı|güvenlik kodu|son kullanma|hesap numarası|"
            "tc kimlik|kimlik numarası|pasaport|doğrulama kodu|vergi numarası|"
            // Dutch
            "wachtwoord|kaartnummer|creditcard|beveiligingscode|vervaldatum|rekeningnummer|\\bbsn\\b|"
            "burgerservicenummer|paspoort|verificatiecode|rijbewijs|"
            // Polish
            "hasło|numer karty|karta kredytowa|kod bezpieczeństwa|data ważności|numer konta|\\bpesel\\b|"
            "\\bnip\\b|dowód osobisty|paszport|kod weryfikacyjny|prawo jazdy|"
            // Russian
            "пароль|номер карты|кредитн|код безопасности|срок действия|номер сч[её]та|\\bинн\\b|снилс|"
            "паспорт|код подтверждения|одноразов|пин-код|"
            // Arabic
            "كلمة المرور|كلمة السر|رقم البطاقة|بطاقة الائتمان|رمز الأمان|تاريخ الانتهاء|رقم الحساب|"
            "رقم الهوية|جواز السفر|رمز التحقق|"
            // Chinese
            "密码|密碼|卡号|卡號|信用卡|银行卡|銀行卡|安全码|有效期|银行账户|銀行帳戶|身份证|身分證|护照|護照|"
            "验证码|驗證碼|社会保障号|"
            // Japanese
            "パスワード|暗証番号|カード番号|クレジットカード|セキュリティコード|有効期限|口座番号|"
            "マイナンバー|個人番号|パスポート|旅券番号|運転免許|認証コード|確認コード|ワンタイム"),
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
                       "passport|otp|totp|mfa|2fa|captcha|dni|nif|cpf|pesel|bsn|inn|snils)\\b|password|passwd|"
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

} // namespace

bool namesSensitive(const QString &text)
{
    return !text.isEmpty() && labelWords().match(text).hasMatch();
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
    if (!field.name.isEmpty() && nameWords().match(spaced(field.name)).hasMatch())
        return true;
    return namesSensitive(field.label);
}

} // namespace tarnbolt::SensitiveFields
