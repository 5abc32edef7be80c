#pragma once

#include "tarnbolt/forms/SensitiveFields.h"

#include "tarnbolt/forms/WebBrowser.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnbolt {

namespace platform {
class PageScripts;
}

// Reads and fills the form in the front tab of the user's browser by running
// page scripts in it. The scripts are JavaScript files of the program; every
// value from outside reaches them as JSON data, and nothing a page says is
// ever made part of a script.
class BrowserFormFiller {
public:
    // Why a script could not run.
    struct FillError {
        enum class Kind { javaScriptDisabled, noDocument, notAuthorized, scriptFailed, unscriptable };
        Kind kind = Kind::scriptFailed;
        QString payload; // the browser's app name, or the message of `scriptFailed`

        // The user-facing text.
        QString description() const;
        bool operator==(const FillError &) const = default;
    };

    // The text of one script run, or why it failed.
    struct ScriptRun {
        QString text;
        std::optional<FillError> error;
    };

    // One form field as the extract script reports it.
    struct Field {
        int i = 0;
        QString tag;
        QString type;
        QString name;
        QString label;
        QString value;
        std::optional<QStringList> opts;
        std::optional<QString> q;
        std::optional<bool> req;
        std::optional<int> max;
        std::optional<QString> ph;
        std::optional<QString> ac;  // the autocomplete attribute
        std::optional<QString> eid; // the element's id
        std::optional<QString> grp; // the fieldset or group it lies in (a typed field)
        std::optional<QString> pat; // its pattern attribute

        // The label shown to the user.
        QString displayLabel() const;
        // The field's line in the answer request.
        QString promptLine() const;
        // What SensitiveFields judges of it.
        SensitiveFields::Description description() const;
        bool operator==(const Field &) const = default;
    };

    struct Extraction {
        QList<Field> fields;
        int unreachableRegions = 0; // regions the scripts cannot look into
        // The secrets of the page, left for the user: never among `fields`.
        QList<SensitiveFields::LeftField> withheld = {};
    };

    struct ExtractResult {
        Extraction extraction;
        std::optional<FillError> error;
    };

    struct FillOutcome {
        int filled = 0;
        QList<int> deferred; // custom dropdowns left for `selectDropdown`
        QList<int> failed;
    };

    struct FillResult {
        FillOutcome outcome;
        std::optional<FillError> error;
    };

    // What the page did after its Next control was pressed.
    enum class PageState { loading, newDocument, changed, invalid, same };
    static std::optional<PageState> pageState(const QString &reply);

    // The processes of a running browser, in the desktop's order.
    using ProcessFinder = std::function<QList<qint64>(const WebBrowser &)>;

    explicit BrowserFormFiller(platform::PageScripts &scripts, ProcessFinder processes = defaultProcesses());

    // Reads the fields of the front page; `fresh` renumbers them from 0.
    QCoro::Task<ExtractResult> extractFields(WebBrowser browser, bool fresh);
    // Writes answers (by field id). Custom dropdowns are deferred.
    QCoro::Task<FillResult> fill(QHash<int, QString> answers, WebBrowser browser);
    // Works one custom dropdown until `value` is picked; never fails.
    QCoro::Task<bool> selectDropdown(int id, QString value, WebBrowser browser);
    // Marks the page's Next control and answers its label.
    QCoro::Task<std::optional<QString>> findNextButton(WebBrowser browser);
    // Presses the control `findNextButton` marked.
    QCoro::Task<bool> clickNextButton(WebBrowser browser);
    // Where the page is after a press of Next; none on an error.
    QCoro::Task<std::optional<PageState>> readPageState(WebBrowser browser);

    // Runs an already collapsed script in the browser's front page, or in
    // the frame of another origin `frame` of it.
    QCoro::Task<ScriptRun> runJavaScript(QString script, WebBrowser browser, QString frame = {});

    // The script collapsed to one line.
    static QString oneLine(const QString &script);
    // The value as a JavaScript string literal, quotes included. Line and
    // paragraph separators are escaped, so the literal stays one line.
    static QString jsStringLiteral(const QString &value);

    // The scripts, collapsed.
    static QString extractJS(bool fresh);
    static QString fillJS(const QString &mapJSON);
    static QString openJS(int id);
    static QString closeJS(int id);
    static QString pickJS(int id, const QString &valueLiteral);
    static QString typeJS(int id, const QString &valueLiteral);
    static QString findNextJS();
    static QString clickNextJS();
    static QString pageStateJS();
    // The function that tells a frame the user sees by its element.
    static QString framePartJS();

    // The fields of a part of the page from another origin, which the
    // page's scripts cannot reach, are read and written by the same scripts
    // run in that part's document: their ids there are told apart from the
    // page's as (part number) × kPartIds + (id in the part), the parts
    // numbered from 1 in the order a fresh read found them.
    static constexpr int kPartIds = 1000;
    static constexpr int kMaxParts = 40;

    // Decoding the replies of the extract and fill scripts.
    static std::optional<Extraction> decodeExtraction(const QString &reply);
    static std::optional<FillOutcome> decodeFillOutcome(const QString &reply);
    // The JSON map of answers the fill script takes.
    static QString answersJSON(const QHash<int, QString> &answers);

    static ProcessFinder defaultProcesses();

    // The waits of the dropdown routine (the tests shorten them).
    int openWaitMs = 450;
    int pickWaitMs = 700;

private:
    // Where a field id leads: the frame (empty: the page) and the id its
    // document gave it.
    struct Place {
        QString frame;
        int id = 0;
    };
    Place place(int id) const;
    int pageId(const QString &frame, int id) const;
    QCoro::Task<QStringList> otherOriginFrames(WebBrowser browser);

    platform::PageScripts &m_scripts;
    ProcessFinder m_processes;
    QStringList m_parts; // the frames of other origins met since the last fresh read
};

} // namespace tarnbolt
