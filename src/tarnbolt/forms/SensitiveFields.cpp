#include "tarnbolt/forms/SensitiveFields.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace tarnbolt::SensitiveFields {

namespace {

QRegularExpression words(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

// What labels and questions say of each secret, lower-cased, in every
// language of the fill; short words stand between word boundaries, the
// scripts without spaces match anywhere. Looked at in this order: the first
// kind that matches is the field's ("Card security code" is the card's code,
// "Answer to your security question" an answer).
struct SecretWords {
    Secret secret;
    QRegularExpression label;
};

const QList<SecretWords> &labelWords()
{
    static const QList<SecretWords> table = {
        {Secret::recoveryPhrase,
         words("seed ?(phrase|words)|recovery (phrase|words|seed)|secret (recovery )?phrase|mnemonic|wallet (phrase|seed|words)|"
               "backup phrase|\\b(12|24)[- ]word|wiederherstellungsphrase|seed-phrase|frase (de recuperación|semilla|de "
               "recuperação|di recupero)|phrase (de récupération|secrète)|kurtarma ifadesi|herstelzin|fraza "
               "(odzyskiwania|seed)|сид-фраз|мнемоническ|фраза восстановления|助记词|助記詞|リカバリーフレーズ|シードフレーズ")},
        {Secret::password,
         words("pass[ -]?word|passwd|passcode|pass[ -]?phrase|passwort|kennwort|contraseña|\\bclave\\b|mot de passe|\\bsenha\\b|"
               "parola d.ordine|şifre|\\bparola\\b|wachtwoord|hasło|пароль|كلمة المرور|كلمة السر|密码|密碼|パスワード")},
        {Secret::recoveryCode,
         words("recovery codes?|backup codes?|rescue code|emergency code|wiederherstellungscode|backup-codes?|código de "
               "(recuperación|respaldo|recuperação|backup)|code de (récupération|secours)|codice di (recupero|backup)|"
               "kurtarma kodu|yedek kod|herstelcode|back-?upcode|kod (odzyskiwania|zapasowy)|код восстановления|"
               "резервн\\w* код|恢复码|恢復碼|备用码|備用碼|リカバリーコード|バックアップコード")},
        {Secret::accessKey,
         words("\\bapi[ -_]?(key|token|secret)|access[ -]?(token|key)|secret[ -]?key|client[ -]?secret|auth(entication)? ?token|"
               "bearer|private key|\\btoken\\b|webhook secret|signing secret|api-schlüssel|zugangs(token|schlüssel)|"
               "clave (de )?api|clé (d.)?api|\\bjeton\\b|chave (de )?api|chiave api|api anahtarı|api-sleutel|klucz api|"
               "ключ api|токен|api ?密钥|api ?金鑰|令牌|アクセストークン|api ?キー")},
        {Secret::securityAnswer,
         words("security answer|secret (answer|word)|memorable (word|answer|information|date|place|name)|mother.{0,3}s? maiden|"
               "(answer|antwort|respuesta|réponse|resposta|risposta|cevap|antwoord|odpowiedź|ответ)\\b.{0,30}(security|secret|"
               "sicherheits|seguridad|sécurité|segurança|sicurezza|güvenlik|beveiligings|bezpieczeństwa|секретн|контрольн)|"
               "mädchenname der mutter|geburtsname der mutter|sicherheitsantwort|apellido de soltera de (tu |su )?madre|"
               "respuesta (de seguridad|secreta)|nom de jeune fille de (votre |ta )?mère|réponse (de sécurité|secrète)|"
               "nome de solteira da (sua )?mãe|resposta (de segurança|secreta)|cognome da nubile (di tua |della )?madre|"
               "risposta (di sicurezza|segreta)|anne\\w* kızlık soyadı|güvenlik cevabı|meisjesnaam (van )?(je |uw )?moeder|"
               "beveiligingsantwoord|nazwisko panieńskie matki|odpowiedź bezpieczeństwa|девичья фамилия матери|"
               "секретный ответ|اسم الأم قبل الزواج|إجابة الأمان|母亲的娘家姓|母親的娘家姓|安全答案|密保答案|母親の旧姓|秘密の答え")},
        {Secret::securityQuestion,
         words("security question|secret question|challenge question|sicherheitsfrage|pregunta (de seguridad|secreta)|"
               "question (de sécurité|secrète)|pergunta (de segurança|secreta)|domanda (di sicurezza|segreta)|"
               "güvenlik sorusu|gizli soru|beveiligingsvraag|pytanie (bezpieczeństwa|pomocnicze|kontrolne)|"
               "(секретный|контрольный) вопрос|سؤال الأمان|السؤال السري|安全问题|安全問題|密保问题|秘密の質問")},
        {Secret::oneTimeCode,
         words("one.?time|\\botp\\b|verification code|authentication code|\\b2fa\\b|mfa code|auth code|captcha|einmalpasswort|"
               "einmalcode|bestätigungscode|código de verificación|código de un solo uso|code de vérification|"
               "code à usage unique|código de verificação|codice di verifica|doğrulama kodu|verificatiecode|"
               "kod weryfikacyjny|код подтверждения|одноразов|رمز التحقق|验证码|驗證碼|認証コード|確認コード|ワンタイム")},
        {Secret::pin, words("\\bpin\\b|pin code|geheimzahl|пин-код|暗証番号")},
        {Secret::cardCode,
         words("digits on the back|\\bcc ?(cvv|cvc)\\b|\\bcvv2?\\b|\\bcvc2?\\b|\\bcsc\\b|security code|card verification|"
               "prüfnummer|prüfziffer|sicherheitscode|código de seguridad|cryptogramme|código de segurança|"
               "codice di sicurezza|güvenlik kodu|beveiligingscode|kod bezpieczeństwa|код безопасности|رمز الأمان|"
               "安全码|セキュリティコード")},
        {Secret::cardExpiry,
         words("\\bcc ?exp\\b|expir(y|ation) date|expires|valid (thru|through|until)|\\bexpiry\\b|\\bexpiration\\b|"
               "\\bexp\\.? date\\b|\\bmm ?/ ?yy\\b|ablaufdatum|gültig bis|fecha de (caducidad|vencimiento)|caducidad|"
               "vencimiento|date d.expiration|data de validade|\\bvalidade\\b|data di scadenza|scadenza|son kullanma|"
               "vervaldatum|data ważności|срок действия|تاريخ الانتهاء|有效期|到期|有効期限")},
        {Secret::cardNumber,
         words("\\bcc ?(number|num|no)\\b|card ?number|card no|kartennummer|número de tarjeta|numéro de (la )?carte|"
               "número do cartão|numero (della )?carta|kart numarası|kaartnummer|numer karty|номер карты|رقم البطاقة|"
               "卡号|卡號|カード番号")},
        {Secret::bankAccount,
         words("\\biban\\b|\\bbic\\b|\\bswift\\b|bank(ing)? details|bank info|bank account|account (number|no)|"
               "routing (number|no)|sort code|kontonummer|bankverbindung|bankleitzahl|\\bblz\\b|bankdaten|"
               "cuenta bancaria|número de cuenta|datos bancarios|\\brib\\b|numéro de compte|coordonnées bancaires|"
               "conta bancária|número da conta|dados bancários|conto corrente|numero di conto|dati bancari|"
               "coordinate bancarie|hesap numarası|banka bilgileri|rekeningnummer|bankgegevens|numer konta|"
               "dane bankowe|номер сч[её]та|реквизиты|رقم الحساب|البيانات المصرفية|تفاصيل البنك|银行账户|銀行帳戶|"
               "银行信息|銀行資料|口座番号|銀行口座|口座情報")},
        {Secret::identityNumber,
         words("\\bssn\\b|social security|social insurance|national (id|identity|insurance)|\\bnin\\b|passport|"
               "driver.?s? licen|licen[cs]e number|tax (id|number|identification)|\\btin\\b|\\bein\\b|\\bitin\\b|"
               "steuer-?id|steuernummer|steueridentifikationsnummer|sozialversicherungsnummer|personalausweis|"
               "ausweisnummer|reisepass|führerschein|\\bdni\\b|\\bnif\\b|pasaporte|seguridad social|sécurité sociale|"
               "passeport|carte d.identité|permis de conduire|numéro fiscal|\\bcpf\\b|\\brg\\b|carteira de identidade|"
               "codice fiscale|passaporto|carta d.identità|patente di guida|tc kimlik|kimlik numarası|pasaport|"
               "vergi numarası|\\bbsn\\b|burgerservicenummer|paspoort|rijbewijs|\\bpesel\\b|\\bnip\\b|dowód osobisty|"
               "paszport|prawo jazdy|\\bинн\\b|снилс|паспорт|رقم الهوية|جواز السفر|身份证|身分證|护照|護照|社会保障号|"
               "マイナンバー|個人番号|パスポート|旅券番号|運転免許")},
        {Secret::card,
         words("credit card|debit card|card holder|cardholder|\\bcards?\\b|karteninhaber|kreditkarte|\\bkarte\\b|kartendaten|"
               "tarjeta de (crédito|débito)|\\btarjeta\\b|carte (bancaire|de crédit)|\\bcarte\\b|cartão de (crédito|débito)|"
               "cartão|carta di credito|\\bcarta\\b|kredi kartı|\\bkart\\b|creditcard|\\bkaart\\b|karta kredytowa|"
               "\\bkart[aiyę]\\b|кредитн|карт(а|ы|у|е|ой|оч)|بطاقة الائتمان|بطاقة|信用卡|银行卡|銀行卡|クレジットカード|カード")},
    };
    return table;
}

// A card's "save this card" box, by its label.
const QRegularExpression &savedCardWords()
{
    static const QRegularExpression saved = words(
        "(save|remember|store|keep)\\b.{0,30}\\b(cards?|payment (method|details|info\\w*))\\b|"
        "(karte|zahlungsdaten|zahlungsmethode)\\b.{0,30}(speichern|merken)|speichern.{0,30}(karte|zahlungs)|"
        "(guardar|recordar)\\b.{0,30}tarjeta|(enregistrer|mémoriser|sauvegarder)\\b.{0,30}carte|"
        "(salvar|guardar|lembrar)\\b.{0,30}cartão|(salva|ricorda|memorizza)\\b.{0,30}carta|kart\\w*.{0,30}(kaydet|hatırla)|"
        "kaart\\w*.{0,30}(opslaan|onthouden)|(zapisz|zapamiętaj)\\b.{0,30}kart|(сохранить|запомнить)\\b.{0,30}карт|"
        "حفظ.{0,30}البطاقة|(保存|记住|記住).{0,10}卡|カード.{0,10}(保存|記憶)");
    return saved;
}

// What names and ids say: the words of a name once its separators are
// spaces, or the whole name run together.
struct NameWords {
    Secret secret;
    QRegularExpression name;
};

const QList<NameWords> &nameWords()
{
    static const QList<NameWords> table = {
        {Secret::recoveryPhrase, words("\\b(seed|mnemonic)\\b|seedphrase|seed phrase|recoveryphrase|recovery phrase")},
        {Secret::password, words("\\b(pass|pwd|passwd|password|passcode|passphrase)\\b|password|passwd|passphrase|passcode")},
        {Secret::recoveryCode, words("recoverycode|recovery code|backupcode|backup code")},
        {Secret::accessKey, words("\\b(token|apikey)\\b|apikey|api key|accesstoken|access token|secretkey|secret key|"
                                  "clientsecret|client secret|accesskey|access key")},
        {Secret::securityAnswer, words("mother\\w* maiden|mothersmaiden|securityanswer|security answer|secretanswer|secret answer")},
        {Secret::securityQuestion, words("securityquestion|security question|secretquestion|secret question")},
        {Secret::oneTimeCode, words("\\b(otp|totp|mfa|2fa|captcha)\\b|onetime|one time|verificationcode|verification code|"
                                    "authcode|auth code")},
        {Secret::pin, words("\\bpin\\b")},
        {Secret::cardCode, words("\\b(cvv|cvv2|cvc|cvc2|csc|ccv)\\b|cc cvv|cc cvc|card cvc|card cvv|securitycode|security code")},
        {Secret::cardExpiry, words("\\b(ccexp|expiry|expiration|expdate)\\b|cc exp")},
        {Secret::cardNumber, words("\\b(ccnum|cardnum|cardnumber|ccnumber)\\b|cardnumber|card number|cc number|cc num")},
        {Secret::bankAccount, words("\\b(iban|bic|swift|routing|bank)\\b|accountnumber|account number|bankaccount|"
                                    "bank account|sortcode|sort code")},
        {Secret::identityNumber, words("\\b(ssn|sin|nin|tin|ein|itin|passport|dni|nif|cpf|pesel|bsn|inn|snils)\\b|"
                                       "socialsecurity|social security|taxid|tax id|nationalid|national id")},
        {Secret::card, words("\\bcard\\b|creditcard|credit card")},
    };
    return table;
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

// The digits of a payment card number: 12 to 19 of them, beginning with 2
// to 6, that pass the Luhn check.
bool isCardDigits(const QString &digits)
{
    return digits.size() >= 12 && digits.size() <= 19 && digits.at(0) >= u'2' && digits.at(0) <= u'6' && passesLuhn(digits);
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

QString leftForYou(Secret secret)
{
    switch (secret) {
    case Secret::none:
        break;
    case Secret::password:
        return QStringLiteral("a password");
    case Secret::pin:
        return QStringLiteral("a PIN");
    case Secret::oneTimeCode:
        return QStringLiteral("a one-time code");
    case Secret::cardNumber:
        return QStringLiteral("a card number");
    case Secret::cardExpiry:
        return QStringLiteral("a card\u2019s expiry date");
    case Secret::cardCode:
        return QStringLiteral("a card\u2019s security code");
    case Secret::card:
        return QStringLiteral("card details");
    case Secret::savedCard:
        return QStringLiteral("saving the card");
    case Secret::bankAccount:
        return QStringLiteral("bank details");
    case Secret::identityNumber:
        return QStringLiteral("an identity number");
    case Secret::recoveryPhrase:
        return QStringLiteral("a recovery phrase");
    case Secret::recoveryCode:
        return QStringLiteral("a recovery code");
    case Secret::accessKey:
        return QStringLiteral("an API key or token");
    case Secret::securityQuestion:
        return QStringLiteral("a security question");
    case Secret::securityAnswer:
        return QStringLiteral("a security answer");
    }
    return {};
}

QString leftForYouLine(Secret secret)
{
    return QStringLiteral("Left for you: ") + leftForYou(secret);
}

namespace {

// The kind a text a person reads names: as written (for the scripts whose
// letters look Latin), then with look-alikes folded and letters spelt apart
// joined.
Secret labelSecret(const QString &text)
{
    if (text.trimmed().isEmpty())
        return Secret::none;
    const QString asWritten = normalised(text, false);
    const QString folded = joinedLetters(normalised(text, true));
    for (const SecretWords &kind : labelWords()) {
        if (kind.label.match(asWritten).hasMatch() || kind.label.match(folded).hasMatch())
            return kind.secret;
    }
    return Secret::none;
}

Secret autocompleteSecret(const QString &autocomplete)
{
    for (const QString &token : autocomplete.toLower().split(u' ', Qt::SkipEmptyParts)) {
        if (token == QLatin1String("current-password") || token == QLatin1String("new-password"))
            return Secret::password;
        if (token == QLatin1String("one-time-code"))
            return Secret::oneTimeCode;
        if (token == QLatin1String("cc-number"))
            return Secret::cardNumber;
        if (token == QLatin1String("cc-csc"))
            return Secret::cardCode;
        if (token.startsWith(QLatin1String("cc-exp")))
            return Secret::cardExpiry;
        if (token.startsWith(QLatin1String("cc-")))
            return Secret::card;
    }
    return Secret::none;
}

bool isChoice(const QString &type)
{
    return type == QLatin1String("checkbox") || type == QLatin1String("radio");
}

bool isCardPart(Secret secret)
{
    return secret == Secret::card || secret == Secret::cardNumber;
}

// A field that asks for a password again.
bool asksAgain(const QString &label)
{
    static const QRegularExpression again = words(
        "confirm|again|repeat|re-?enter|re-?type|verify|wiederhol|bestätig|erneut|confirmar|repetir|de nuevo|otra vez|"
        "confirmer|répéter|retaper|confirme|novamente|conferma|ripeti|di nuovo|tekrar|doğrula|herhaal|bevestig|opnieuw|"
        "powtórz|potwierdź|ponownie|повтор|подтверд|ещё раз|еще раз|تأكيد|أعد|确认|確認|再次|再入力|もう一度");
    static const QRegularExpression other = words("e-?mail|\\bmail\\b|phone|telefon|user ?name|login|benutzername|correo|"
                                                  "courriel|почт|メール|邮箱|電子郵件");
    const QString text = normalised(label, true);
    return again.match(text).hasMatch() && !other.match(text).hasMatch();
}

// A field that takes an answer.
bool asksAnswer(const QString &label)
{
    static const QRegularExpression answer = words("^\\W*(your |the )?(answer|antwort|respuesta|réponse|resposta|risposta|"
                                                   "cevap|antwoord|odpowiedź|ответ|الإجابة|答案|回答)");
    return answer.match(normalised(label, true)).hasMatch();
}

// Whether inputs of these lengths, side by side, take a card number as
// pages split it: fours (the last may be shorter), or 4, 6 and 5 (or 4).
bool splitsACardNumber(const QList<int> &lengths)
{
    int total = 0;
    for (const int length : lengths)
        total += length;
    if (total < 13 || total > 19)
        return false;
    if (lengths == QList<int>{4, 6, 5} || lengths == QList<int>{4, 6, 4})
        return true;
    for (qsizetype k = 0; k + 1 < lengths.size(); ++k) {
        if (lengths[k] != 4)
            return false;
    }
    return lengths.size() <= 5;
}

// A field of a card group that asks for digits.
bool asksDigits(const Description &field)
{
    static const QRegularExpression digits = words("digits|numbers|ziffern|dígitos|chiffres|cifre|cijfers|cyfr|rakam|цифр|数字|桁");
    return (field.maxLength >= 1 && field.maxLength <= 6) || digits.match(normalised(field.label, true)).hasMatch();
}

} // namespace

bool namesSensitive(const QString &text)
{
    return labelSecret(text) != Secret::none;
}

bool namesTrap(const QString &text)
{
    static const QRegularExpression trap = words(
        "leave (this|it|the)?( field| box| input| one)? ?(empty|blank)|(keep|let) (this|it)( field)? (empty|blank)|"
        "do ?n[o']?t (fill|complete|enter|type|change|touch|write)|(humans?|people|persons?)\\W+(leave|do not|don't|should not)|"
        "if you are (a )?human|\\bbots? only|for (spam )?bots|\\bhoney ?pot|\\bbot[ -]?(trap|field|check)|spam ?(trap|check)|"
        "nicht ausfüllen|(feld )?leer lassen|dejar (en blanco|vacío)|no (rellenar|completar)|laisser (ce champ )?vide|"
        "ne pas remplir|deixe (em branco|vazio)|não preencha|lasciare vuoto|non compilare|leeg laten|niet invullen|"
        "pozostaw puste|nie wypełniaj|оставьте (это поле )?пустым|не заполняйте|boş bırakın|doldurmayın");
    if (text.trimmed().isEmpty())
        return false;
    const QString plain = joinedLetters(normalised(spaced(text), true));
    if (!trap.match(plain).hasMatch())
        return false;
    // "Leave blank if none" asks something of the user; a word for robots
    // is no condition.
    static const QRegularExpression conditional = words("\\b(if|unless|when|otherwise|wenn|falls|sinon|si|se|als|jeśli|если|eğer)\\b");
    static const QRegularExpression robots = words("human|\\bbots?\\b|honey ?pot|spam");
    return robots.match(plain).hasMatch() || !conditional.match(plain).hasMatch();
}

Secret secretOf(const Description &field)
{
    const QString type = field.type.trimmed().toLower();
    if (type == QLatin1String("password"))
        return Secret::password;
    if (const Secret byAutocomplete = autocompleteSecret(field.autocomplete); byAutocomplete != Secret::none)
        return byAutocomplete;
    if (isChoice(type)) {
        const QString text = normalised(field.label, true);
        return savedCardWords().match(text).hasMatch() ? Secret::savedCard : Secret::none;
    }
    // What a person reads says most; a name or id says more than a label
    // that says only "card" ("Card", named cardNumber).
    // The name a document bears ("Passport name") is a name, not the
    // document's number.
    const Secret byLabel = labelSecret(withoutDocumentNames(field.label));
    if (byLabel != Secret::none && byLabel != Secret::card)
        return byLabel;
    if (!field.name.isEmpty()) {
        const QString name = withoutDocumentNames(spaced(normalised(field.name, true)));
        for (const NameWords &kind : nameWords()) {
            if (kind.name.match(name).hasMatch())
                return kind.secret;
        }
        if (const Secret byName = labelSecret(name); byName != Secret::none)
            return byName;
    }
    return byLabel;
}

QList<Secret> secretsOf(const QList<Description> &fields)
{
    QList<Secret> secrets;
    secrets.reserve(fields.size());
    for (const Description &field : fields)
        secrets.append(secretOf(field));
    const auto typed = [&](qsizetype k) {
        const QString type = fields[k].type.trimmed().toLower();
        return !isChoice(type) && type != QLatin1String("password");
    };

    for (qsizetype k = 0; k < fields.size(); ++k) {
        if (secrets[k] != Secret::none || !typed(k))
            continue;
        const std::optional<qsizetype> before = k > 0 ? std::optional<qsizetype>(k - 1) : std::nullopt;
        // Asked again right after a password.
        if (before && fields[*before].type.trimmed().toLower() == QLatin1String("password") && asksAgain(fields[k].label))
            secrets[k] = Secret::password;
        // The answer right after a security question.
        else if (before && secrets[*before] == Secret::securityQuestion && asksAnswer(fields[k].label))
            secrets[k] = Secret::securityAnswer;
        // Anything typed in a group that names a payment card is the card's.
        else if (isCardPart(labelSecret(fields[k].group)))
            secrets[k] = Secret::card;
    }

    // Parts of a card number: two or more adjacent fields of a card's group
    // that ask for digits.
    const auto cardPart = [&](qsizetype k, const QString &group) {
        return typed(k) && secrets[k] == Secret::card && fields[k].group == group && asksDigits(fields[k]);
    };
    for (qsizetype k = 0; k < fields.size();) {
        qsizetype end = k;
        while (end < fields.size() && cardPart(end, fields[k].group))
            ++end;
        if (end - k >= 2) {
            for (qsizetype i = k; i < end; ++i)
                secrets[i] = Secret::cardNumber;
        }
        k = std::max(end, k + 1);
    }
    // Or three or more adjacent inputs of one group whose lengths are a card
    // number's as pages split it (4 + 4 + 4 + 4, 4 + 6 + 5), whatever they
    // are called.
    const auto shortField = [&](qsizetype k, const QString &group) {
        return typed(k) && (secrets[k] == Secret::none || secrets[k] == Secret::card) && fields[k].group == group
            && fields[k].maxLength >= 1 && fields[k].maxLength <= 6;
    };
    for (qsizetype first = 0; first < fields.size(); ++first) {
        QList<int> lengths;
        for (qsizetype last = first; last < fields.size() && shortField(last, fields[first].group); ++last) {
            lengths.append(fields[last].maxLength);
            if (lengths.size() >= 3 && splitsACardNumber(lengths)) {
                for (qsizetype k = first; k <= last; ++k)
                    secrets[k] = Secret::cardNumber;
            }
        }
    }
    return secrets;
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
        if (isCardDigits(digits))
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

bool looksLikeKeyOrToken(const QString &value)
{
    const QString plain = normalised(value, true);
    // Well-known prefixes of keys and tokens, and JSON web tokens.
    static const QRegularExpression known(QStringLiteral(
        "(?<![A-Za-z0-9])(sk-(proj-|ant-|live-|test-|svcacct-)?[A-Za-z0-9_\\-]{16,}|[sr]k_(live|test)_[A-Za-z0-9]{16,}|"
        "gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|xox[abposre]-[A-Za-z0-9\\-]{10,}|(AKIA|ASIA)[A-Z0-9]{16}|"
        "AIza[0-9A-Za-z_\\-]{30,}|glpat-[A-Za-z0-9_\\-]{20,}|npm_[A-Za-z0-9]{30,}|hf_[A-Za-z0-9]{30,}|"
        "SG\\.[A-Za-z0-9_\\-]{16,}\\.[A-Za-z0-9_\\-]{16,}|eyJ[A-Za-z0-9_\\-]{8,}\\.eyJ[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]*)"));
    if (known.match(plain).hasMatch())
        return true;
    // A long run of random hex or Base64, read word by word; not within an
    // address (a link's path may look random).
    static const QRegularExpression address(QStringLiteral("://|\\bwww\\.|@"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32,}$"));
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/_\\-]{32,}={0,2}$"));
    for (QString word : plain.split(spaces, Qt::SkipEmptyParts)) {
        if (address.match(word).hasMatch())
            continue;
        while (!word.isEmpty() && QStringLiteral("\"'()[]{}<>,.;:!?").contains(word.front()))
            word.remove(0, 1);
        while (!word.isEmpty() && QStringLiteral("\"'()[]{}<>,.;:!?").contains(word.back()))
            word.chop(1);
        const bool hasDigit = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isDigit(); });
        const bool hasLower = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLower(); });
        const bool hasUpper = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isUpper(); });
        if (hex.match(word).hasMatch() && hasDigit && (hasLower || hasUpper))
            return true;
        if (!base64.match(word).hasMatch() || !hasDigit || !hasLower || !hasUpper)
            continue;
        // Words run together (TheQuickBrownFox) are mostly runs of lower
        // case letters; random text seldom has three in a row.
        static const QRegularExpression spelt(QStringLiteral("[A-Z]?[a-z]{2,}"));
        qsizetype inWords = 0;
        for (QRegularExpressionMatchIterator runs = spelt.globalMatch(word); runs.hasNext();)
            inWords += runs.next().capturedLength();
        if (inWords * 2 < word.size())
            return true;
    }
    return false;
}

bool looksLikeSocialSecurityNumber(const QString &value)
{
    static const QRegularExpression shape(QStringLiteral("(?<![\\w\\-])([0-9]{3})-([0-9]{2})-([0-9]{4})(?![\\w\\-])"));
    QRegularExpressionMatchIterator it = shape.globalMatch(normalised(value, true));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int area = match.captured(1).toInt();
        if (area != 0 && area != 666 && area < 900 && match.captured(2).toInt() != 0 && match.captured(3).toInt() != 0)
            return true;
    }
    return false;
}

namespace {

// The 2048 words wallets write recovery phrases in (the standard English
// list, built in from Debian's python3-mnemonic).
const QSet<QString> &seedWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> all;
        QFile list(QStringLiteral(":/tarnbolt/forms/seed-words.txt"));
        if (list.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : list.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    all.insert(QString::fromLatin1(line.trimmed()));
            }
        }
        return all;
    }();
    return words;
}

} // namespace

bool looksLikeSeedPhrase(const QString &value)
{
    // Twelve or more words of the list in a row (a phrase has 12 to 24),
    // alone or among other words, one space, line or comma apart, in any
    // case, numbered or not ("1. legal 2. winner"). Prose breaks the run
    // within a few words: "the", "and", "to", "of", "is" are not in the list.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,2}[.):]?$"));
    constexpr int kShortestPhrase = 12;
    int run = 0;
    for (QString word : normalised(value, true).split(spaces, Qt::SkipEmptyParts)) {
        if (number.match(word).hasMatch())
            continue;
        if (word.endsWith(u','))
            word.chop(1);
        run = seedWords().contains(word.toLower()) ? run + 1 : 0;
        if (run >= kShortestPhrase)
            return true;
    }
    return false;
}

bool looksLikeSecret(const QString &value)
{
    return looksLikeCardNumber(value) || looksLikeIban(value) || looksLikeKeyOrToken(value)
        || looksLikeSocialSecurityNumber(value) || looksLikeSeedPhrase(value);
}

Secret secretShape(const QString &value, const Description &field)
{
    if (looksLikeCardNumber(value))
        return Secret::cardNumber;
    if (looksLikeIban(value))
        return Secret::bankAccount;
    if (looksLikeKeyOrToken(value))
        return Secret::accessKey;
    if (looksLikeSeedPhrase(value))
        return Secret::recoveryPhrase;
    if (looksLikeSocialSecurityNumber(value) || (looksLikeDocumentNumber(value) && asksIdentity(field)))
        return Secret::identityNumber;
    if (looksLikeOneTimeCode(value) && !takesOwnNumbers(field))
        return Secret::oneTimeCode;
    return Secret::none;
}

QList<Secret> refusedAnswers(const QList<Description> &fields, const QList<std::optional<QString>> &answers)
{
    QList<Secret> refused(fields.size(), Secret::none);
    for (qsizetype k = 0; k < fields.size() && k < answers.size(); ++k) {
        if (answers[k])
            refused[k] = secretShape(*answers[k], fields[k]);
    }
    // Three or more adjacent answers of one group, three to six digits
    // each, that together make a card number.
    const auto part = [&](qsizetype k) -> std::optional<QString> {
        if (k >= answers.size() || !answers[k])
            return std::nullopt;
        const std::optional<QString> digits = groupedDigits(normalised(*answers[k], true));
        if (!digits || digits->size() < 3 || digits->size() > 6)
            return std::nullopt;
        return digits;
    };
    for (qsizetype first = 0; first < fields.size(); ++first) {
        QString joined;
        for (qsizetype last = first; last < fields.size() && fields[last].group == fields[first].group; ++last) {
            const std::optional<QString> digits = part(last);
            if (!digits)
                break;
            joined += *digits;
            if (last - first >= 2 && isCardDigits(joined)) {
                for (qsizetype k = first; k <= last; ++k)
                    refused[k] = Secret::cardNumber;
            }
        }
    }
    return refused;
}

} // namespace tarnbolt::SensitiveFields
