// The rules of one page fill that need no browser: the report value, the
// answers kept from a reply, the report entries of a page and its status
// texts, and the texts of the answer request.

#include "tarnbolt/forms/FormAnswerRequest.h"
#include "tarnbolt/forms/FormFill.h"
#include "tarnbolt/forms/FormPageFill.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using Kind = FormFillReport::Kind;
using Entry = FormFillReport::Entry;

// Each entry that has a value prints as its label, a line feed and the value, with a blank line
// between entries. The kind plays no part here: Email needs the user yet is printed, because it
// has a value, while Phone has neither value nor note and is skipped.
TEST(FormFillReport, PlainTextCountAndLabels)
{
    FormFillReport report;
    EXPECT_EQ(report.count(Kind::needsYou), 0);
    EXPECT_EQ(report.plainText(), QString());
    // Phone and Empty differ on purpose: std::nullopt means there is no value at all, and an empty
    // string is a value that happens to be blank. The second still gets its label and line feed,
    // so the expected text ends in "Empty\n".
    report.entries = {{1, "Name", QStringLiteral("Jane"), Kind::filled},
                      {2, "Phone", std::nullopt, Kind::needsYou},
                      {3, "Letter", QStringLiteral("Dear [name]"), Kind::drafted},
                      {4, "Email", QStringLiteral("j@x"), Kind::needsYou},
                      {5, "Empty", QStringLiteral(""), Kind::filled}};
    EXPECT_EQ(report.plainText(), "Name\nJane\n\nLetter\nDear [name]\n\nEmail\nj@x\n\nEmpty\n");
    EXPECT_EQ(report.count(Kind::needsYou), 2);
    EXPECT_EQ(report.count(Kind::drafted), 1);

    // Trailing stars and spaces go together, so "  Name * * " loses both stars, while a star at
    // the start or in the middle stays. A label with nothing left becomes "Field". The line feed
    // in "Label\n*" survives once the star behind it is gone, so the cleanup at the end is not a
    // general whitespace trim.
    const std::pair<const char *, const char *> labels[] = {
        {"  Name * * ", "Name"}, {"*Starred", "*Starred"}, {"A*B*", "A*B"}, {" * * ", "Field"},
        {"", "Field"},          {"Label\n*", "Label\n"},
    };
    for (const auto &[in, out] : labels)
        EXPECT_EQ(FormFillReport::cleanLabel(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(FormPageFill, DraftKeysAndTheReaderChoice)
{
    // The key is lower case, has no outer whitespace and holds single spaces inside, so two
    // spellings of one question that differ only in case or spacing meet under the same key.
    EXPECT_EQ(FormPageFill::draftKey(QStringLiteral("  HELLO   World \n")), "hello world");
    EXPECT_EQ(FormPageFill::draftKey(QStringLiteral("hello world")), "hello world");

    const QStringList threeTyped = {"text", "email", "tel"};
    // The first list has three typed fields. Four text fields on the other side are not enough to
    // switch, five are, and with a second argument of 0 even six are not.
    EXPECT_FALSE(FormPageFill::usesAccessibility(threeTyped, 1, {"text", "text", "text", "text"}));
    EXPECT_TRUE(FormPageFill::usesAccessibility(threeTyped, 1, {"text", "text", "text", "text", "text"}));
    EXPECT_FALSE(FormPageFill::usesAccessibility(threeTyped, 0, {"text", "text", "text", "text", "text", "text"}));
    // Six checkboxes against one text field would be a lead of five if every kind counted. The
    // answer is still false, so toggles do not count towards the switch.
    EXPECT_FALSE(FormPageFill::usesAccessibility({"text"}, 1, QStringList(6, "checkbox")));
    // An empty first list chooses accessibility whatever the rest says: the second argument is 0
    // and the other list is empty too.
    EXPECT_TRUE(FormPageFill::usesAccessibility({}, 0, {}));
}

TEST(FormPageFill, AcceptingKeepsThePagesNonBlankAnswersAndMarksDrafts)
{
    // accept changes this map and the draft set in place as well as returning a map. Id 9 starts
    // with an older answer to show that a later reply replaces it.
    QMap<int, QString> pageAnswers{{9, "earlier"}};
    QSet<int> drafted;
    // Blank answers and ids outside the page's list are dropped, but a kept answer is not trimmed,
    // so " Jane " keeps its spaces. Id 4 comes twice and the last text wins. A flag of false marks
    // a draft, as for id 3, and an absent flag does not, as for id 1.
    const QList<FormFieldAssignment> reply = {
        {1, " Jane ", std::nullopt}, {2, "   ", std::nullopt}, {77, "unknown id", std::nullopt},
        {3, "Dear [name]", false},   {4, "first", true},       {4, "second", false},
        {9, "newer", std::nullopt},
    };
    const QMap<int, QString> accepted = FormPageFill::accept(reply, {1, 2, 3, 4, 9}, pageAnswers, drafted);
    EXPECT_EQ(accepted, (QMap<int, QString>{{1, " Jane "}, {3, "Dear [name]"}, {4, "second"}, {9, "newer"}}));
    EXPECT_EQ(pageAnswers, accepted);
    EXPECT_EQ(drafted, (QSet<int>{3, 4}));
    // pageAnswers still holds four answers here, yet the result is empty. The returned map covers
    // only the reply just given, not what has been gathered for the page so far.
    EXPECT_TRUE(FormPageFill::accept({{5, " ", std::nullopt}}, {5}, pageAnswers, drafted).isEmpty());
}

// A reply's card number (whole, or over the four inputs of a card), IBAN,
// key or one-time code goes for no field, whatever the field is called; a
// postcode's six digits go to the postcode. Each field refused is left for
// the user, named by what its answer was.
TEST(FormPageFill, AnswersShapedLikeSecretsAreDroppedBeforeTheyAreAcceptedAndLeftForTheUser)
{
    using Secret = SensitiveFields::Secret;
    // Each field carries its id, a description to judge it by and the label to show. Ids 7 to 10
    // share the group "Member", which lets their answers be read as one number. Id 6 is left out
    // although the reply answers it.
    const QList<FormPageFill::JudgedField> fields = {
        {1, {"text", "", "name", "Full name"}, "Full name"},
        {2, {"text", "", "card", "Card"}, "Card"},
        {3, {"text", "", "ref", "Reference"}, "Reference"},
        {4, {"text", "postal-code", "zip", "Postcode"}, "Postcode"},
        {5, {"text", "", "note", "Note"}, "Note"},
        {7, {"text", "", "", "Part one", "Member"}, "Part one"},
        {8, {"text", "", "", "Part two", "Member"}, "Part two"},
        {9, {"text", "", "", "Part three", "Member"}, "Part three"},
        {10, {"text", "", "", "Part four", "Member"}, "Part four"},
        {11, {"text", "", "", "Notes"}, "Notes"},
    };
    // The parts 4111, 1111, 1111 and 1111 look harmless one by one and make a card number only
    // when joined. Both 560001 and 482 913 are six digits, and the field decides: the postcode
    // keeps its answer, the note does not. Id 11 gets plain words first and a key second, and the
    // key costs it both.
    const QList<FormFieldAssignment> reply = {
        {1, "Jane Doe", std::nullopt},           {2, "4111111111111111", std::nullopt},
        {3, "GB82 WEST 1234 5698 7654 32", std::nullopt}, {4, "560001", std::nullopt},
        {5, "482 913", std::nullopt},            {6, "4111 1111 1111 1111", std::nullopt},
        {7, "4111", std::nullopt},  {8, "1111", std::nullopt}, {9, "1111", std::nullopt}, {10, "1111", std::nullopt},
        {11, "plain words", std::nullopt},       {11, "sk-proj-4hT9xQ2mVbL7rK1pZ8cW3nY6", std::nullopt},
    };
    QMap<int, QString> pageAnswers;
    QSet<int> drafted;
    // The map is keyed by field id and QMap iterates in key order, so keys() and values() below
    // line up with each other and follow the ids.
    QMap<int, SensitiveFields::LeftField> refused;
    // The filter has to run first, because accept writes straight into pageAnswers and a value
    // dropped afterwards would already be stored there. Id 6 is in the list of known ids, so
    // accept would have taken it; the filter alone keeps it out.
    const QMap<int, QString> accepted = FormPageFill::accept(FormPageFill::withoutRefusedValues(reply, fields, &refused),
                                                             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, pageAnswers, drafted);
    EXPECT_EQ(accepted, (QMap<int, QString>{{1, "Jane Doe"}, {4, "560001"}}));
    EXPECT_EQ(pageAnswers, accepted); // what is shown holds none of them either
    const QList<SensitiveFields::LeftField> left = {
        {"Card", "", Secret::cardNumber},        {"Reference", "", Secret::bankAccount},
        {"Note", "", Secret::oneTimeCode},       {"Part one", "Member", Secret::cardNumber},
        {"Part two", "Member", Secret::cardNumber}, {"Part three", "Member", Secret::cardNumber},
        {"Part four", "Member", Secret::cardNumber}, {"Notes", "", Secret::accessKey},
    };
    // Id 6 is missing here although its answer was dropped: it has no judged field, so there is no
    // label or group to report it under.
    EXPECT_EQ(refused.keys(), (QList<int>{2, 3, 5, 7, 8, 9, 10, 11}));
    EXPECT_EQ(refused.values(), left);

    // The report names each once, by what it is; the parts of one card
    // number in one group are one entry named after the group.
    FormFillReport report;
    // The eight refused fields become five entries, since the four parts in "Member" fold into
    // one. Ids for these entries start at page * 100000 + 90000, so page 2 begins at 290000, apart
    // from the ordinary rows that start at 200000.
    report.entries = FormPageFill::leftRows(2, left);
    report.caution = FormPageFill::hiddenFieldsCaution();
    EXPECT_EQ(report.count(Kind::leftForYou), 5);
    EXPECT_EQ(report.count(Kind::needsYou), 0);
    EXPECT_EQ(report.entries.first().id, 290000);
    // These entries have no value, so the text shows what was left and puts the place in brackets:
    // the group if there is one, otherwise the label. The caution closes the text as a paragraph
    // of its own.
    EXPECT_EQ(report.plainText().toStdString(),
              "Left for you: a card number (Card)\n\nLeft for you: bank details (Reference)\n\n"
              "Left for you: a one-time code (Note)\n\nLeft for you: a card number (Member)\n\n"
              "Left for you: an API key or token (Notes)\n\n"
              "Some fields on this page may be hidden; check them before you send");
}

TEST(FormPageFill, RowsOfAPageAndWhatIsLeftRequired)
{
    using Row = FormPageFill::RowField;
    // The fourth item is what the control holds now and the fifth says whether it is required. The
    // current text matters only for unanswered fields: City is empty and gets a row, "Filled
    // already" has text and gets none. An unanswered toggle gets none either.
    const QList<Row> fields = {
        {0, "text", "Name *", "Jane", true},           // answered, took
        {1, "email", "Email", "", true},               // answered, failed
        {2, "textarea", "Why us?", "Dear", false},     // drafted
        {3, "checkbox", "Terms", "true", false},       // answered YES
        {4, "radio", "Relocate › Yes", "true", false}, // answered true
        {5, "checkbox", "News", "false", false},       // answered " yes": no entry
        {6, "text", "City", "", true},                 // unanswered, empty
        {7, "text", "Filled already", "x", false},     // unanswered, has text
        {8, "checkbox", "Other", "", false},           // unanswered toggle
    };
    // Toggle answers are matched without regard to case, so "YES" ticks the box, but they are not
    // trimmed, so " yes" with its leading space does not count as a yes.
    const QMap<int, QString> answers{{0, "Jane"}, {1, "j@x"}, {2, "Dear [team]"}, {3, "YES"}, {4, "true"}, {5, " yes"}};
    // The last two arguments are the ids whose write failed and the ids that are drafts. A row's
    // id is page * 100000 + field id, so field 6 on page 2 is 200006. The value shown is the
    // answer, not the control's text, as "Dear [team]" against "Dear" shows.
    const QList<Entry> rows = FormPageFill::rows(2, fields, answers, {1}, {2});
    const QList<Entry> expected = {
        {200000, "Name", QStringLiteral("Jane"), Kind::filled},
        {200001, "Email", QStringLiteral("j@x"), Kind::needsYou},
        {200002, "Why us?", QStringLiteral("Dear [team]"), Kind::drafted},
        {200003, "Terms", QStringLiteral("Ticked"), Kind::filled},
        {200004, "Relocate › Yes", QStringLiteral("Selected"), Kind::filled},
        {200006, "City", std::nullopt, Kind::needsYou},
    };
    EXPECT_EQ(rows, expected);
    // Three fields are required: 0 was answered and took, 1 failed, and 6 has no answer and is
    // empty, which leaves 2. In the next call the password adds one because its last item is true;
    // the saved card, with false, adds nothing.
    EXPECT_EQ(FormPageFill::requiredLeft(fields, answers, {1}), 2);
    // A required field left for the user is still open.
    EXPECT_EQ(FormPageFill::requiredLeft(fields, answers, {1},
                                         {{"Password", "", SensitiveFields::Secret::password, true},
                                          {"Save this card", "", SensitiveFields::Secret::savedCard, false}}),
              3);
    EXPECT_EQ(FormPageFill::rows(1, {{0, "text", "A", "", false}}, {{0, "a"}}, {}, {}).first().id, 100000);
}

// A field whose write did not take says why it needs the user when its text
// cannot simply be copied across: an answer none of its choices, or a
// control that took no value; a text field keeps the copy chip's words.
TEST(FormPageFill, RowsThatNeedTheUserSayWhy)
{
    using Row = FormPageFill::RowField;
    const QStringList countries = {"Choose…", "Portugal", "Spain"};
    struct Case {
        Row field;
        const char *answer;
        std::optional<QString> note;
    };
    // The choices decide the wording. "Sweden" is not in the list and is quoted back, trimmed;
    // "Spain" is in it, so the write itself failed and the note says only that. A date or number
    // has no choices and gets the same general note. Text kinds have no note at all.
    const Case cases[] = {
        {{0, "dropdown", "Country", "", false, countries}, "Sweden",
         QStringLiteral("\u201cSweden\u201d is not one of its choices \u2014 pick one yourself")},
        {{0, "combobox", "Country", "", false, countries}, " Sweden ",
         QStringLiteral("\u201cSweden\u201d is not one of its choices \u2014 pick one yourself")},
        {{0, "radio", "Contact › Phone", "", false, {"Phone", "Email"}}, "Fax",
         QStringLiteral("\u201cFax\u201d is not one of its choices \u2014 pick one yourself")},
        {{0, "dropdown", "Country", "", false, countries}, "Spain", QStringLiteral("not filled \u2014 fill it in yourself")},
        {{0, "date", "Start date", "", false, {}}, "2026-03-14", QStringLiteral("not filled \u2014 fill it in yourself")},
        {{0, "number", "Guests", "", false, {}}, "4", QStringLiteral("not filled \u2014 fill it in yourself")},
        {{0, "listbox", "Size", "", false, {"Small", "Large"}}, "Huge",
         QStringLiteral("\u201cHuge\u201d is not one of its choices \u2014 pick one yourself")},
        {{0, "text", "Name", "", false, {}}, "Ada", std::nullopt},
        {{0, "textarea", "About", "", false, {}}, "Hello", std::nullopt},
    };
    for (const Case &one : cases) {
        const QList<Entry> rows = FormPageFill::rows(1, {one.field}, {{0, QString::fromUtf8(one.answer)}}, {0}, {});
        // This has to be an ASSERT, since first() on an empty list is not allowed.
        ASSERT_EQ(rows.size(), 1) << one.answer;
        EXPECT_EQ(rows.first().kind, Kind::needsYou) << one.answer;
        EXPECT_EQ(rows.first().note, one.note) << one.field.kind.toStdString() << " " << one.answer;
    }
    // The report's text names the field and why.
    FormFillReport report;
    // cases[4] is the date row, so a case inserted above it changes what is checked here. The note
    // takes the place of the value in the text, and the date itself is not printed.
    report.entries = FormPageFill::rows(1, {cases[4].field}, {{0, "2026-03-14"}}, {0}, {});
    EXPECT_EQ(report.plainText().toStdString(), "Start date: not filled \u2014 fill it in yourself");
}

TEST(FormPageFill, StatusTextsDetailAndSetupTip)
{
    // The page is named only after the first one and the drafts only when there are some; both
    // nouns follow their own count.
    EXPECT_EQ(FormPageFill::doneStatus(1, 1, 0), "Done - filled 1 field");
    EXPECT_EQ(FormPageFill::doneStatus(4, 2, 1), "Done - filled 4 fields on page 2 (1 draft to review)");
    EXPECT_EQ(FormPageFill::doneStatus(3, 1, 2), "Done - filled 3 fields (2 drafts to review)");
    EXPECT_EQ(FormPageFill::requiredFieldsStatus(1), "Fill the required field marked Needs you, then continue to the next page.");
    EXPECT_EQ(FormPageFill::requiredFieldsStatus(2), "Fill the required fields marked Needs you, then continue to the next page.");

    const QList<FormPageFill::RowField> fields = {{0, "text", "A", "", false}, {1, "email", "B", "", false}};
    // The detail lists the kinds of the failed fields, not their labels. Id 9 in the second call
    // belongs to no field: it still counts in "2 of 3" but adds no kind.
    EXPECT_EQ(FormPageFill::failureDetail(fields, {1, 0}, 2, false), "2 of 2 fields didn't take via page script: email, text");
    EXPECT_EQ(FormPageFill::failureDetail(fields, {1, 9}, 3, true), "2 of 3 fields didn't take via Accessibility: email");

    // The error names Chromium, yet the tip for chrome below says Google Chrome, so the name in
    // the tip comes from the browser passed in and not from the error.
    const BrowserFormFiller::FillError off{BrowserFormFiller::FillError::Kind::javaScriptDisabled, "Chromium"};
    const WebBrowser chromium = *WebBrowser::from(QStringLiteral("org.chromium.Chromium"));
    const WebBrowser chrome = *WebBrowser::from(QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(FormPageFill::setupTip(chromium, off, true),
              QStringLiteral("Turn on JavaScript in Chromium ▸ Settings ▸ Privacy and security ▸ Site settings so Tarnbolt "
                             "can carry on to the next page of longer forms."));
    EXPECT_EQ(FormPageFill::setupTip(chrome, off, true),
              QStringLiteral("Turn on JavaScript in Google Chrome ▸ Settings ▸ Privacy and security ▸ Site settings so "
                             "Tarnbolt can carry on to the next page of longer forms."));
    // The JavaScript tip needs both the error and a third argument of true; this call and the next
    // take away one each.
    EXPECT_EQ(FormPageFill::setupTip(chrome, off, false), std::nullopt);
    EXPECT_EQ(FormPageFill::setupTip(chrome, std::nullopt, true), std::nullopt);
    // A part of the page from another site that the page scripts cannot
    // reach is named when they filled the page; the accessibility road reads it.
    const std::optional<QString> otherSite = QStringLiteral(
        "Part of this page comes from another site, and Tarnbolt can't reach its fields: fill them in yourself.");
    EXPECT_EQ(FormPageFill::setupTip(chromium, std::nullopt, false, 1), otherSite);
    EXPECT_EQ(FormPageFill::setupTip(chromium, std::nullopt, false, 0), std::nullopt);
    EXPECT_EQ(FormPageFill::setupTip(chromium, std::nullopt, true, 1), std::nullopt);
}

TEST(FormAnswerRequest, RulesAndScreenContextBlocks)
{
    // These sizes pin the exact rules text, so a change of wording has to update them. The first
    // counts UTF-16 units and the second UTF-8 bytes; the six extra bytes come from characters
    // outside ASCII.
    EXPECT_EQ(FormAnswerRequest::rulesText().size(), 2874);
    EXPECT_EQ(FormAnswerRequest::rulesText().toUtf8().size(), 2880);
    EXPECT_EQ(FormAnswerRequest::rulesText().count(u'\n'), 13);
    EXPECT_EQ(FormAnswerRequest::instruction(QStringLiteral("fill it")), "fill it\n\n" + FormAnswerRequest::rulesText());

    FormAnswerRequest::Context bare;
    bare.browserName = QStringLiteral("Chromium");
    bare.fieldLines = {"#0 [text] Name", "#1 [email] Email"};
    // Blocks without content are left out together with their headings. The account name is the
    // exception: its line stays even when the name is empty, and then ends in a space.
    EXPECT_EQ(FormAnswerRequest::screenContext(bare),
              "FORM FIELDS (Chromium):\n#0 [text] Name\n#1 [email] Email"
              "\n\nCOMPUTER ACCOUNT NAME (a hint only; the CV wins if they differ): ");

    FormAnswerRequest::Context full = bare;
    // The pairs are given as Zip, Email, City and printed in label order. A value is cut at 200
    // characters, so City loses 50 of its 250, and the profile below is cut from 10000 to 8000.
    full.alreadyFilled = {{"Zip", "1000"}, {"Email", "a@b"}, {"City", QString(250, u'c')}};
    full.savedAnswers = QStringLiteral("Notice period: 1 month");
    full.profileText = QString(10000, u'p');
    full.accountName = QStringLiteral("Jane Doe");
    EXPECT_EQ(FormAnswerRequest::screenContext(full),
              "FORM FIELDS (Chromium):\n#0 [text] Name\n#1 [email] Email"
              "\n\nALREADY FILLED ON THIS FORM (keep new answers consistent with these):\nCity: "
                  + QString(200, u'c') + "\nEmail: a@b\nZip: 1000"
                  + "\n\nSAVED ANSWERS (the user's own answers from earlier forms):\nNotice period: 1 month"
                  + "\n\nUSER PROFILE / CV:\n" + QString(8000, u'p')
                  + "\n\nCOMPUTER ACCOUNT NAME (a hint only; the CV wins if they differ): Jane Doe");
    full.profileText = QString();
    EXPECT_FALSE(FormAnswerRequest::screenContext(full).contains("USER PROFILE"));
}
