/*
 * Translates the role numbers of AT-SPI, the Linux accessibility interface, into AX-style role and
 * subrole names. The two functions are meant to be read together: several roles share one role
 * name, and the subrole tells some of them apart. The rest supplies the AT-SPI backed
 * Accessibility object and adjusts the environment variable that governs accessibility.
 */
#include "platform/accessibility/Accessibility.h"

#include "util/Shared.h"
#include "platform/accessibility/AtSpiAccessibility.h"


namespace tarnbolt::platform {

namespace {

// AT-SPI role numbers (AtspiRole).
enum : uint {
    // These values come from outside the program, so they must stay equal to AT-SPI's own numbers;
    // renumbering one would silently misname elements. The gaps are roles with no case below,
    // which end up as AXGroup.
    kAcceleratorLabel = 1,
    kAlert = 2,
    kAnimation = 3,
    kCalendar = 5,
    kCheckBox = 7,
    kCheckMenuItem = 8,
    kColorChooser = 9,
    kColumnHeader = 10,
    kComboBox = 11,
    kDateEditor = 12,
    kDialog = 16,
    kFileChooser = 19,
    kFontChooser = 22,
    kFrame = 23,
    kIcon = 26,
    kImage = 27,
    kLabel = 29,
    kList = 31,
    kListItem = 32,
    kMenu = 33,
    kMenuBar = 34,
    kMenuItem = 35,
    kPageTab = 37,
    kPageTabList = 38,
    kPanel = 39,
    kPasswordText = 40,
    kPopupMenu = 41,
    kProgressBar = 42,
    kPushButton = 43,
    kRadioButton = 44,
    kRadioMenuItem = 45,
    kRowHeader = 47,
    kScrollBar = 48,
    kScrollPane = 49,
    kSlider = 51,
    kSpinButton = 52,
    kSplitPane = 53,
    kTable = 55,
    kTableCell = 56,
    kTableColumnHeader = 57,
    kTableRowHeader = 58,
    kTearoffMenuItem = 59,
    kTerminal = 60,
    kText = 61,
    kToggleButton = 62,
    kToolBar = 63,
    kToolTip = 64,
    kTree = 65,
    kTreeTable = 66,
    kUnknown = 67,
    kWindow = 69,
    kParagraph = 73,
    kApplication = 75,
    kAutocomplete = 76,
    kEditbar = 77,
    kEntry = 79,
    kCaption = 81,
    kDocumentFrame = 82,
    kHeading = 83,
    kSection = 85,
    kLink = 88,
    kTableRow = 90,
    kTreeItem = 91,
    kDocumentSpreadsheet = 92,
    kDocumentPresentation = 93,
    kDocumentText = 94,
    kDocumentWeb = 95,
    kDocumentEmail = 96,
    kListBox = 98,
    kLevelBar = 103,
    kBlockQuote = 105,
    kDescriptionTerm = 122,
    kDescriptionValue = 123,
    kFootnote = 124,
    kStatic = 116,
    kPushButtonMenu = 129,
};

} // namespace

// The editable test has to come before the switch, which would name a paragraph AXStaticText and a
// section or panel AXGroup. For example, role 85 gives AXTextArea when editable and AXGroup
// otherwise.
QString axRoleName(uint role, bool multiLine, bool editable)
{
    // A page's box the user writes in (contenteditable without a role of
    // its own), as a text area; Firefox shows a time input's box of parts
    // the same way.
    if (editable && (role == kSection || role == kPanel || role == kParagraph))
        return QStringLiteral("AXTextArea");
    switch (role) {
    case kApplication:
        return QStringLiteral("AXApplication");
    // Dialogs, alerts and choosers share a role with ordinary windows; axSubroleName() separates
    // them as AXDialog and AXStandardWindow.
    case kFrame:
    case kWindow:
    case kDialog:
    case kAlert:
    case kFileChooser:
    case kColorChooser:
    case kFontChooser:
        return QStringLiteral("AXWindow");
    // Text that is only read. Web pages keep their running text in paragraphs.
    case kLabel:
    case kStatic:
    case kAcceleratorLabel:
    case kCaption:
    case kParagraph:
    case kBlockQuote:
    case kDescriptionTerm:
    case kDescriptionValue:
    case kFootnote:
        return QStringLiteral("AXStaticText");
    // The only roles for which multiLine matters: role 79 is AXTextArea with it and AXTextField
    // without. Whether the text is editable plays no part, so a read-only field keeps the same
    // name.
    case kText:
    case kEntry:
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case kEditbar:
        return QStringLiteral("AXTextField");
    // Documents and terminals count as text areas whatever the flags say.
    case kDocumentText:
    case kDocumentEmail:
    case kTerminal:
        return QStringLiteral("AXTextArea");
    case kPasswordText:
        return QStringLiteral("AXSecureTextField");
    case kHeading:
        return QStringLiteral("AXHeading");
    case kLink:
        return QStringLiteral("AXLink");
    case kPushButton:
    case kPushButtonMenu:
        return QStringLiteral("AXButton");
    // A toggle button is told from a check box by its AXToggle subrole.
    case kCheckBox:
    case kToggleButton:
        return QStringLiteral("AXCheckBox");
    // Page tabs are reported as radio buttons, with the subrole AXTabButton to recognise them by.
    case kRadioButton:
    case kPageTab:
        return QStringLiteral("AXRadioButton");
    // A combo box that takes typing is AXComboBox; one that only offers a choice is AXPopUpButton.
    // Autocomplete, next, is AXComboBox without looking at editable.
    case kComboBox:
        return editable ? QStringLiteral("AXComboBox") : QStringLiteral("AXPopUpButton");
    case kAutocomplete:
        return QStringLiteral("AXComboBox");
    case kSpinButton:
        return QStringLiteral("AXIncrementor");
    case kSlider:
        return QStringLiteral("AXSlider");
    case kProgressBar:
        return QStringLiteral("AXProgressIndicator");
    case kLevelBar:
        return QStringLiteral("AXLevelIndicator");
    case kMenuBar:
        return QStringLiteral("AXMenuBar");
    case kMenu:
    case kPopupMenu:
        return QStringLiteral("AXMenu");
    case kMenuItem:
    case kCheckMenuItem:
    case kRadioMenuItem:
    case kTearoffMenuItem:
        return QStringLiteral("AXMenuItem");
    case kList:
        return QStringLiteral("AXList");
    // A list of options to choose from, not one of running text.
    case kListBox:
        return QStringLiteral("AXListBox");
    case kTable:
    case kTreeTable:
    case kDocumentSpreadsheet:
        return QStringLiteral("AXTable");
    case kTree:
        return QStringLiteral("AXOutline");
    // Rows of tables, trees and lists get one name, so the container's role is needed to tell
    // which kind a row belongs to.
    case kTableRow:
    case kTreeItem:
    case kListItem:
        return QStringLiteral("AXRow");
    case kTableCell:
    case kColumnHeader:
    case kRowHeader:
    case kTableColumnHeader:
    case kTableRowHeader:
        return QStringLiteral("AXCell");
    case kScrollPane:
        return QStringLiteral("AXScrollArea");
    case kScrollBar:
        return QStringLiteral("AXScrollBar");
    case kSplitPane:
        return QStringLiteral("AXSplitGroup");
    case kImage:
    case kIcon:
    case kAnimation:
        return QStringLiteral("AXImage");
    case kToolBar:
        return QStringLiteral("AXToolbar");
    case kPageTabList:
        return QStringLiteral("AXTabGroup");
    case kToolTip:
        return QStringLiteral("AXHelpTag");
    // Presentations are grouped with web pages here, while text and email documents are text areas
    // and spreadsheets are tables.
    case kDocumentWeb:
    case kDocumentFrame:
    case kDocumentPresentation:
        return QStringLiteral("AXWebArea");
    case kDateEditor:
        return QStringLiteral("AXDateField");
    case kCalendar:
        return QStringLiteral("AXGroup");
    // Zero has no enumerator above. It is listed so that a missing role reads as AXUnknown instead
    // of falling through to AXGroup.
    case 0:
    case kUnknown:
        return QStringLiteral("AXUnknown");
    default:
        // Panels, fillers, sections, viewports, forms, landmarks and the like.
        return QStringLiteral("AXGroup");
    }
}

// Returns an empty string when the role name says enough. It sees only the role number, so an
// editable section that axRoleName() calls AXTextArea has no subrole.
QString axSubroleName(uint role)
{
    switch (role) {
    case kFrame:
    case kWindow:
        return QStringLiteral("AXStandardWindow");
    case kDialog:
    case kAlert:
    case kFileChooser:
    case kColorChooser:
    case kFontChooser:
        return QStringLiteral("AXDialog");
    case kToggleButton:
        return QStringLiteral("AXToggle");
    case kPageTab:
        return QStringLiteral("AXTabButton");
    // The same text as the role name, so a check of either one recognises a password field.
    case kPasswordText:
        return QStringLiteral("AXSecureTextField");
    default:
        return {};
    }
}

Accessibility &Accessibility::shared()
{
    return Shared<Accessibility>::get();
}

// The one place here that picks the implementation; callers see only the base type.
std::unique_ptr<Accessibility> Accessibility::makeDefault()
{
    return std::make_unique<AtSpiAccessibility>();
}

void joinAccessibilityBus()
{
    // Unset or empty becomes "1", and "0" is removed altogether rather than passed on; any other
    // value, such as "2", is left as the user set it. Only code that reads the variable after this
    // call sees the change.
    if (qEnvironmentVariableIsEmpty(kAccessibilityAlwaysOn))
        qputenv(kAccessibilityAlwaysOn, "1");
    else if (qgetenv(kAccessibilityAlwaysOn) == "0")
        qunsetenv(kAccessibilityAlwaysOn);
}

} // namespace tarnbolt::platform
