#include "tarnbolt/forms/SensitiveFields.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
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
            "pass[ -]?word|passwd|passcode|pass[ -]?phrase|\\bpin\\b|secret (answer|question|word)|"
            "memorable (word|answer|information|date)|digits on the back|\\bcc ?(number|num|no|exp|cvv|cvc)\\b|pin code|card ?number|card no|credit card|debit card|"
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
                       "expdate|bank|passphrase)\\b|password|passwd|passphrase|cc number|cc num|cc exp|cc cvv|cc cvc|"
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

// Letters of other scripts that look like Latin ones, as the Latin letter:
// "Pаssword" with a Cyrillic а reads as "Password".
QChar latinLookAlike(QChar c)
{
    static const QHash<char16_t, char16_t> table = [] {
        const char16_t *const pairs[] = {
            // Cyrillic
            u"аa", u"еe", u"оo", u"рp", u"сc", u"уy", u"хx", u"іi", u"ѕs", u"јj", u"ԁd", u"ԛq", u"ԝw", u"һh", u"ӏl",
            u"АA", u"ВB", u"ЕE", u"КK", u"МM", u"НH", u"ОO", u"РP", u"СC", u"ТT", u"ХX", u"ЅS", u"ІI", u"ЈJ", u"ԌG",
            // Greek
            u"αa", u"οo", u"ρp", u"νv", u"ιi", u"κk", u"υu", u"ϲc", u"ΑA", u"ΒB", u"ΕE", u"ΖZ", u"ΗH", u"ΙI", u"ΚK",
            u"ΜM", u"ΝN", u"ΟO", u"ΡP", u"ΤT", u"ΥY", u"ΧX",
        };
        QHash<char16_t, char16_t> map;
        for (const char16_t *pair : pairs)
            map.insert(pair[0], pair[1]);
        return map;
    }();
    return QChar(table.value(c.unicode(), c.unicode()));
}

// A text as matching reads it: without format characters, compatibility
// forms as their plain letters and digits (full-width "ｐａｓｓ", "４"), every
// decimal digit of any script as its ASCII digit (Arabic-Indic "٤"), and,
// when `latin`, look-alike letters of other scripts as Latin ones.
QString normalised(const QString &text, bool latin)
{
    QString plain = withoutFormatCharacters(text).normalized(QString::NormalizationForm_KC);
    for (QChar &c : plain) {
        if (c.category() == QChar::Number_DecimalDigit && c.digitValue() >= 0)
            c = QChar(u'0' + c.digitValue());
        else if (latin)
            c = latinLookAlike(c);
    }
    return plain;
}

// Letters spelt apart ("P a s s w o r d", "p.a.s.s") as one word.
QString joinedLetters(const QString &text)
{
    static const QRegularExpression spelt(QStringLiteral("(?<![\\w])\\w(?:[ .\\-]\\w(?![\\w])){2,}"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QString joined = text;
    QRegularExpressionMatchIterator it = spelt.globalMatch(text);
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext())
        matches.append(it.next());
    for (qsizetype k = matches.size() - 1; k >= 0; --k) {
        QString word = matches[k].captured();
        word.remove(u' ');
        word.remove(u'.');
        word.remove(u'-');
        joined.replace(matches[k].capturedStart(), matches[k].capturedLength(), word);
    }
    return joined;
}

// The separators a number may be written with: spaces of any width, dots,
// dashes and slashes.
const QString &separatorClass()
{
    static const QString separators =
        QStringLiteral("[ \\x{00A0}\\x{2007}\\x{2009}\\x{202F}\\x{3000}.\\-\\x{2010}-\\x{2015}\\x{2212}/]");
    return separators;
}

QString withoutSeparators(QString text)
{
    static const QRegularExpression separators(separatorClass());
    return text.remove(separators);
}

// The digits of a value written as digits alone, with separators between groups.
std::optional<QString> groupedDigits(const QString &value)
{
    static const QRegularExpression grouped(QStringLiteral("^[0-9]+(%1{1,3}[0-9]+)*$").arg(separatorClass()));
    const QString trimmed = value.trimmed();
    if (!grouped.match(trimmed).hasMatch())
        return std::nullopt;
    return withoutSeparators(trimmed);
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
                       "金額|order|invoice|booking|tracking|date|birth|year|datum|geburt|fecha|año|naissance|année|data|nascimento|nascita|tarih|"
                       "doğum|geboorte|urodzenia|дата|рождения|год|تاريخ|日期|出生|日付|生年月日"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString ac = field.autocomplete.toLower();
    if (ac.contains(QLatin1String("postal-code")) || ac.contains(QLatin1String("tel")))
        return true;
    const QString type = field.type.trimmed().toLower();
    if (type == QLatin1String("tel"))
        return true;
    return words.match(normalised(spaced(field.name) + u' ' + field.label, true)).hasMatch();
}

// A value shaped like a passport or identity card number: a letter or two
// and six to nine digits (G-123456, AB 1234567).
bool looksLikeDocumentNumber(const QString &value)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{1,2}%1?[0-9]{6,9}$").arg(separatorClass()));
    return shape.match(normalised(value, true).trimmed().toUpper()).hasMatch();
}

// Whether the field asks for a document or identity number by its name or label.
bool asksIdentity(const Description &field)
{
    static const QRegularExpression words(
        QStringLiteral("document|identity|identification|\\bid (card|number|no)\\b|\\bpermit\\b|\\bvisa\\b|travel"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return words.match(normalised(spaced(field.name) + u' ' + field.label, true)).hasMatch();
}

// The text without the name a document bears ("Passport name", "Name as on
// your passport"): a name, not the document's number.
QString withoutDocumentNames(const QString &text)
{
    static const QRegularExpression names(
        QStringLiteral("passport(?:'s)? (?:full |given |first |last |family )?(?:name|surname)s?\\b|"
                       "(?:full |given |first |last |family )?(?:name|surname)s? (?:as )?(?:it )?(?:appears |shown |written |printed )?"
                       "(?:in|on) (?:your |the )?passport"),
        QRegularExpression::CaseInsensitiveOption);
    QString plain = text;
    return plain.replace(names, QStringLiteral(" "));
}

} // namespace

bool namesSensitive(const QString &text)
{
    if (text.isEmpty())
        return false;
    // As written (for the scripts whose letters look Latin), then with
    // look-alikes folded and letters spelt apart joined.
    return labelWords().match(normalised(text, false)).hasMatch()
        || labelWords().match(joinedLetters(normalised(text, true))).hasMatch();
}

bool looksLikeCardNumber(const QString &value)
{
    // Anywhere in the text ("Notes: 4539 1488 0343 6467, thanks"), in any
    // separators; a number after a plus sign is a telephone number.
    static const QRegularExpression run(QStringLiteral("\\+?[0-9]+(?:%1{1,3}[0-9]+)*").arg(separatorClass()));
    QRegularExpressionMatchIterator it = run.globalMatch(normalised(value, true));
    while (it.hasNext()) {
        const QString found = it.next().captured();
        if (found.startsWith(u'+'))
            continue;
        const QString digits = withoutSeparators(found);
        // Payment cards begin with 2 to 6.
        if (digits.size() >= 12 && digits.size() <= 19 && digits.at(0) >= u'2' && digits.at(0) <= u'6'
            && passesLuhn(digits))
            return true;
    }
    return false;
}

bool looksLikeIban(const QString &value)
{
    // Anywhere in the text ("IBAN: GB82-WEST-..."), in any separators; it
    // ends where one of its groups ends.
    static const QRegularExpression run(
        QStringLiteral("(?<![A-Z0-9])[A-Z]{2}[0-9]{2}(?:%1?[A-Z0-9]){11,40}").arg(separatorClass()));
    static const QRegularExpression separator(QStringLiteral("^%1$").arg(separatorClass()));
    QRegularExpressionMatchIterator it = run.globalMatch(normalised(value, true).toUpper());
    while (it.hasNext()) {
        const QString found = it.next().captured();
        QString compact;
        QList<qsizetype> ends;
        for (const QChar c : found) {
            if (separator.match(QString(c)).hasMatch()) {
                ends.append(compact.size());
                continue;
            }
            compact += c;
        }
        ends.append(compact.size());
        for (const qsizetype end : ends) {
            const QString candidate = compact.left(end);
            const auto digits = std::count_if(candidate.cbegin(), candidate.cend(), [](QChar c) { return c.isDigit(); });
            if (digits >= 10 && isIban(candidate))
                return true;
        }
    }
    return false;
}

bool looksLikeOneTimeCode(const QString &value)
{
    // Six digits alone, in any separators (123456, 123 456, 12-34-56); a
    // short date (15/01/24, 15.01.24) is none.
    const QString plain = normalised(value, true).trimmed();
    static const QRegularExpression date(QStringLiteral("^([0-9]{2})[/.]([0-9]{2})[/.][0-9]{2}$"));
    if (const QRegularExpressionMatch match = date.match(plain); match.hasMatch()) {
        const int first = match.captured(1).toInt();
        const int second = match.captured(2).toInt();
        if (first >= 1 && second >= 1 && ((first <= 31 && second <= 12) || (first <= 12 && second <= 31)))
            return false;
    }
    const std::optional<QString> digits = groupedDigits(plain);
    return digits && digits->size() == 6;
}

bool refusesValue(const QString &value, const Description &field)
{
    return looksLikeCardNumber(value) || looksLikeIban(value)
        || (looksLikeOneTimeCode(value) && !takesOwnNumbers(field))
        || (looksLikeDocumentNumber(value) && asksIdentity(field));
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
    if (!field.name.isEmpty()) {
        const QString name = withoutDocumentNames(spaced(normalised(field.name, true)));
        if (nameWords().match(name).hasMatch() || namesSensitive(name))
            return true;
    }
    return namesSensitive(withoutDocumentNames(field.label));
}

} // namespace tarnbolt::SensitiveFields
