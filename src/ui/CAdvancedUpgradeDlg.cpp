/*
 * Shows the Advanced upgrade dialog and leaves the decisions to its CAdvancedRoad. A button's
 * click runs its handler, often a call to the road, and UpdateControls then reads enabled states,
 * link choice, field texts and ports back from the road. The three lists read the session's tables
 * through SessionListModel, and the Refresh methods tell the models that those tables changed. The
 * road is initialised at the first show, and a close goes through it so that running workers can
 * finish before the dialog ends.
 */
#include "ui/CAdvancedUpgradeDlg.h"

#include <QEvent>
#include <QHeaderView>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <atomic>

#include "platform/StringTable.h"
#include "session/AdvancedListTexts.h"
#include "ui/AdvancedRowColours.h"
#include "ui/ColumnFitter.h"
#include "ui/ControlId.h"
#include "ui/StopSignalNotifier.h"
#include "ui_CAdvancedUpgradeDlg.h"

namespace quorvane {

namespace {

using C = AdvancedControl;

constexpr int kUpgradeFileFilter = 10207;
constexpr int kMsgAddressRange = 11700;
// The text of an input that cannot be right.
const QColor kWrongInputColour(204, 0, 0);
constexpr int kPortEntry = 10209;
constexpr int kFileColumns = 10210;    // three headers from here
constexpr int kModuleColumns = 10213;  // four
constexpr int kMatchColumns = 10217;   // two

// Passed to the search for a serial link, or when the address field is blank.
constexpr const char* kBlankAddress = "0.0.0.0";

// The controls whose enabled state the road decides.
constexpr C kGovernedControls[] = {
    C::Exit,          C::LoadAndTest,   C::DeleteFile,    C::AddFiles,
    C::Enumerate,     C::UdpPortField,  C::Match,         C::AutoMatch,
    C::DeleteMatch,   C::CancelUpgrade, C::Upgrade,       C::IpAddress,
    C::ViewLog,       C::ProtocolField, C::LoadWorksheet, C::DeleteAllMatches,
    C::Ethernet,      C::SerialPort,    C::MatchingFile,  C::FileFullPath,
    C::MatchFullPath, C::AutoDetect,    C::ComPort};

// Reads count consecutive strings: Headers(10213, 4) loads 10213 to 10216.
QStringList Headers(int first, int count) {
    QStringList headers;
    for (int i = 0; i < count; ++i) {
        headers << QString::fromUtf8(LoadString(first + i));
    }
    return headers;
}

// Order counts: the same ports listed in another order are a different list.
bool SamePorts(const std::vector<CAdvancedRoad::ListedPort>& a,
               const std::vector<CAdvancedRoad::ListedPort>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].number != b[i].number || a[i].name != b[i].name || a[i].path != b[i].path) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The base class is built first because the road takes its Session and OwnerWindow. The road in
// turn must exist before the lists, the handlers and UpdateControls, all of which use it.
CAdvancedUpgradeDlg::CAdvancedUpgradeDlg(DialogServices& services, QWidget* parent)
    : CUpgradeDialog(DialogStyle::Advanced, services, parent),
      ui_(std::make_unique<Ui::CAdvancedUpgradeDlg>()),
      road_(std::make_unique<CAdvancedRoad>(Session(), *this, OwnerWindow())) {
    ForwardTo(road_.get());
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    AttachStatusList(ui_->statusList_1023);
    AttachProgressBar(ui_->progressBar_1014);

    // The two radio buttons sit in two group boxes; one group keeps them exclusive.
    linkButtons_ = new QButtonGroup(this);
    linkButtons_->addButton(ui_->serialRadio_1034);
    linkButtons_->addButton(ui_->ethernetRadio_1033);

    // Up to four dotted numbers of up to three digits. A number above 255 is kept as typed and
    // shown as wrong, not cut to two digits; the search refuses what is not an address.
    const QRegularExpression typed("[0-9]{0,3}(\\.[0-9]{0,3}){0,3}");
    // Empty groups match too, so that unfinished text such as "10..5" can stand while the user
    // edits it.
    ui_->ipAddress_1015->setValidator(new QRegularExpressionValidator(typed, this));
    connect(ui_->ipAddress_1015, &QLineEdit::textChanged, this, [this] { ShowAddressValidity(); });

    SetUpLists();
    ConnectHandlers();
    UpdateControls();
}

CAdvancedUpgradeDlg::~CAdvancedUpgradeDlg() {
    // The models read the road's and the session's tables; the road joins its job, which must
    // find its calls refused by then.
    RefuseWorkers();
    // Focus moves while the widgets go; the road must not hear of it any more.
    ui_->fileList_1031->removeEventFilter(this);
    ui_->moduleList_1032->removeEventFilter(this);
    ui_->fileList_1031->setModel(nullptr);
    ui_->moduleList_1032->setModel(nullptr);
    ui_->matchList_1005->setModel(nullptr);
    // Reset by hand while the widgets and the base class's session still exist, instead of leaving
    // the moment to the order in which members are destroyed.
    road_.reset();
}

// Gives each list its model, column widths and colour delegate. The lambdas hold this and
// references to the session, so they may be called only while both live; the destructor detaches
// the models for that reason.
void CAdvancedUpgradeDlg::SetUpLists() {
    CUpgradeSession& session = Session();
    fileModel_ = new SessionListModel(
        Headers(kFileColumns, 3), [&session] { return session.Files().count; },
        [this, &session](int row, int column) -> std::string {
            const FileRecord& file = session.Files()[row];
            switch (column) {
                case 0:
                    // The check box is read on each call, so a click on it needs only a Rebuild of
                    // the model to change the names. The match list's check box works the same
                    // way.
                    return FileNameText(file, ui_->fileFullPathCheck_1039->isChecked());
                case 1:
                    return FileSizeText(file.size);
                default:
                    return FileDateText(file.modified);
            }
        },
        this);
    // The road, not the session's table, says how many modules are listed; the delegate below
    // tests rows against the same count.
    moduleModel_ = new SessionListModel(
        Headers(kModuleColumns, 4), [this] { return road_->ModuleRowCount(); },
        [&session](int row, int column) -> std::string {
            const ModuleRowTexts texts = ModuleRow(session.Modules()[row]);
            switch (column) {
                case 0:
                    return texts.model;
                case 1:
                    return texts.mid;
                case 2:
                    return texts.version;
                default:
                    return texts.cpu;
            }
        },
        this);
    matchModel_ = new SessionListModel(
        Headers(kMatchColumns, 2), [&session] { return session.Matches().count; },
        [this, &session](int row, int column) -> std::string {
            const MatchEntry& entry = session.Matches()[row];
            // An entry whose file or module index is no longer valid gives a blank row instead of
            // a read outside the tables.
            if (!session.Files().Valid(entry.fileIndex) ||
                !session.Modules().Valid(entry.moduleIndex)) {
                return {};
            }
            const MatchRowTexts texts =
                MatchRow(session.Files()[entry.fileIndex], session.Modules()[entry.moduleIndex],
                         ui_->matchFullPathCheck_1040->isChecked());
            return column == 0 ? texts.file : texts.device;
        },
        this);

    ui_->fileList_1031->setModel(fileModel_);
    ui_->moduleList_1032->setModel(moduleModel_);
    ui_->matchList_1005->setModel(matchModel_);
    // One width for each header of the list, in column order.
    new ColumnFitter(ui_->fileList_1031, {120, 60, 119});
    new ColumnFitter(ui_->moduleList_1032, {87, 68, 82, 62});
    new ColumnFitter(ui_->matchList_1005, {90, 160});

    // Captured by value below, because the delegates outlive this call.
    const QColor highlightText = palette().color(QPalette::HighlightedText);
    ui_->fileList_1031->setItemDelegate(new RowColourDelegate(
        [&session, highlightText](int row, bool) {
            // A repaint can ask for a row the table has just lost; it gets no colours.
            return session.Files().Valid(row) ? FileRowColours(session.Files()[row], highlightText)
                                              : RowColours{};
        },
        ui_->fileList_1031));
    ui_->moduleList_1032->setItemDelegate(new RowColourDelegate(
        [this, &session, highlightText](int row, bool) {
            return row >= 0 && row < road_->ModuleRowCount()
                       ? ModuleRowColours(session.Modules()[row], highlightText)
                       : RowColours{};
        },
        ui_->moduleList_1032));
    ui_->matchList_1005->setItemDelegate(new RowColourDelegate(
        [this, &session](int row, bool) {
            if (!session.Matches().Valid(row)) {
                return RowColours{};
            }
            // State and blink phase are read at paint time, so a repaint alone is enough to make a
            // busy row blink.
            return AdvancedMatchRowColours(session.MatchState(row), BlinkPhase());
        },
        ui_->matchList_1005));

    ui_->fileList_1031->installEventFilter(this);
    ui_->moduleList_1032->installEventFilter(this);
}

void CAdvancedUpgradeDlg::ConnectHandlers() {
    CAdvancedRoad& road = *road_;
    // Wraps a button's handler so that UpdateControls follows it, since one action can change what
    // the other controls may do. It hangs on clicked, which Qt does not send when code calls
    // setChecked, so UpdateControls cannot set off these handlers.
    auto onClick = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] {
            handler();
            UpdateControls();
        });
    };
    onClick(ui_->loadWorksheetButton_1025, [&road] { road.LoadWorksheet(); });
    onClick(ui_->serialRadio_1034, [&road] { road.SelectLink(true); });
    onClick(ui_->ethernetRadio_1033, [&road] { road.SelectLink(false); });
    onClick(ui_->autoDetectCheck_1041,
            [this, &road] { road.SetAutoDetect(ui_->autoDetectCheck_1041->isChecked()); });
    onClick(ui_->addButton_1002, [this] { AddFiles(); });
    // With no row selected the road is given -1.
    onClick(ui_->deleteFileButton_1001,
            [this, &road] { road.DeleteFile(SelectedRow(ui_->fileList_1031)); });
    onClick(ui_->fileFullPathCheck_1039, [this] { fileModel_->Rebuild(); });
    onClick(ui_->loadTestButton_1000, [&road] { road.LoadAndTest(); });
    onClick(ui_->enumerateButton_1003, [this] { StartSearch(); });
    onClick(ui_->matchingFileCheck_1037,
            [this, &road] { road.SetMatchingFile(ui_->matchingFileCheck_1037->isChecked()); });
    onClick(ui_->matchButton_1006, [&road] { road.Match(); });
    onClick(ui_->autoMatchButton_1007, [&road] { road.AutoMatch(); });
    onClick(ui_->deleteMatchButton_1008,
            [this, &road] { road.DeleteMatches(SelectedRows(ui_->matchList_1005)); });
    onClick(ui_->deleteAllButton_1026, [&road] { road.DeleteAllMatches(); });
    onClick(ui_->matchFullPathCheck_1040, [this] { matchModel_->Rebuild(); });
    onClick(ui_->upgradeButton_1013, [&road] { road.StartUpgrade(); });
    // The answer is not needed here; reject uses it to decide whether to go on closing.
    onClick(ui_->cancelButton_1012, [&road] { road.CancelQuestion(); });
    onClick(ui_->viewLogButton_1017, [this] { ViewLog(); });
    connect(ui_->exitButton_1, &QPushButton::clicked, this, &QDialog::accept);

    // Runs for changes of entry made outside ShowPorts, which blocks the combo's signals while it
    // fills it.
    connect(ui_->comPortCombo_1042, &QComboBox::currentIndexChanged, this, [this](int entry) {
        road_->ChoosePort(entry);
        UpdateControls();
    });
    connect(ui_->fileList_1031, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) {
        road_->FileListClicked(at.row());
        UpdateControls();
    });
    // The whole selection is passed, not just the clicked row, because several modules can be
    // selected.
    connect(ui_->moduleList_1032, &QAbstractItemView::clicked, this, [this] {
        road_->ModuleListClicked(SelectedRows(ui_->moduleList_1032));
        UpdateControls();
    });
}

void CAdvancedUpgradeDlg::showEvent(QShowEvent* event) {
    CUpgradeDialog::showEvent(event);
    // Qt can send further show events, for instance after the window was hidden; the road must be
    // initialised only once.
    if (!initialised_) {
        initialised_ = true;
        road_->Initialise(LogDirectory());
        UpdateControls();
    }
}

bool CAdvancedUpgradeDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The road is gone late in destruction, and a focus event may still arrive then.
    if (road_ && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
        const bool gained = type == QEvent::FocusIn;
        if (watched == ui_->fileList_1031) {
            road_->FileListFocus(gained, SelectedRow(ui_->fileList_1031));
        } else if (watched == ui_->moduleList_1032) {
            road_->ModuleListFocus(gained, SelectedRows(ui_->moduleList_1032));
        }
    }
    // Focus events are only observed: they go on to the base class, so the lists keep their normal
    // focus behaviour.
    return CUpgradeDialog::eventFilter(watched, event);
}

std::vector<int> CAdvancedUpgradeDlg::SelectedRows(const QAbstractItemView* view) {
    std::vector<int> rows;
    // A view that was never given a model has no selection model.
    if (view->selectionModel() == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // Qt gives the rows in selection order; picking row 5 and then row 2 still returns 2, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The topmost selected row, or -1 when there is none.
int CAdvancedUpgradeDlg::SelectedRow(const QAbstractItemView* view) {
    const std::vector<int> rows = SelectedRows(view);
    return rows.empty() ? -1 : rows.front();
}

void CAdvancedUpgradeDlg::AddFiles() {
    const std::vector<std::string> paths =
        Services().ChooseOpenFiles(this, LoadString(kUpgradeFileFilter), std::string());
    // An empty choice leaves the file table as it is.
    if (!paths.empty()) {
        road_->AddFiles(paths);
    }
}

void CAdvancedUpgradeDlg::StartSearch() {
    // Stays in place for a serial link whatever the address field holds.
    std::string address = kBlankAddress;
    if (!road_->UseSerial()) {
        // As typed: the search tells the user why an address it cannot use is refused.
        const QString text = ui_->ipAddress_1015->text().trimmed();
        if (!text.isEmpty()) {
            address = text.toStdString();
        }
    }
    road_->StartSearch(address);
}

// Looks only for numbers above 255: "10.300.1" is wrong because of 300, while "10.20." is not,
// since empty parts are skipped and missing ones not counted. The validator's three-digit limit
// keeps toInt far from overflow.
bool CAdvancedUpgradeDlg::AddressTextWrong(const QString& text) {
    for (const QString& number : text.split(QLatin1Char('.'))) {
        if (!number.isEmpty() && number.toInt() > 255) {
            return true;
        }
    }
    return false;
}

void CAdvancedUpgradeDlg::ShowAddressValidity() {
    QLineEdit* edit = ui_->ipAddress_1015;
    const bool wrong = AddressTextWrong(edit->text());
    // Starts from the parent's palette each time, so the warning colour goes as soon as the text
    // is right again.
    QPalette shown = edit->parentWidget()->palette();
    if (wrong) {
        shown.setColor(QPalette::Text, kWrongInputColour);
    }
    edit->setPalette(shown);
    edit->setToolTip(wrong ? QString::fromUtf8(LoadString(kMsgAddressRange)) : QString());
}

void CAdvancedUpgradeDlg::RefreshFileList() {
    fileModel_->Refresh();
}

void CAdvancedUpgradeDlg::RefreshModuleList() {
    moduleModel_->Refresh();
}

void CAdvancedUpgradeDlg::RefreshMatchList() {
    // Rows that came or went are shown at once; a state change waits for the coalesced repaint.
    if (matchModel_->rowCount() != Session().Matches().count) {
        // For example, with 4 rows shown and 5 entries in the table the new row appears now.
        matchModel_->Refresh();
        return;
    }
    RepaintRowsSoon();
}

void CAdvancedUpgradeDlg::RepaintRows() {
    matchModel_->Refresh();
    // Row colours follow the blink phase as well as the table, so the visible rows are redrawn
    // even when no text changed.
    ui_->matchList_1005->viewport()->update();
}

// Copies the road's state into the widgets and takes nothing back from them, so it can be repeated
// after any event. A click the road did not accept is undone here, because the widget is set to
// what the road holds.
void CAdvancedUpgradeDlg::UpdateControls() {
    for (C control : kGovernedControls) {
        // An identifier without a widget in the form is passed over.
        if (QWidget* widget = FindControl(this, ControlId(control))) {
            widget->setEnabled(road_->IsEnabled(control));
        }
    }
    const bool serial = road_->UseSerial();
    // Both calls are needed. In an exclusive group Qt ignores unchecking the checked button, so a
    // change to Ethernet takes effect only when the second call checks the other radio, which
    // clears this one.
    ui_->serialRadio_1034->setChecked(serial);
    ui_->ethernetRadio_1033->setChecked(!serial);
    ui_->autoDetectCheck_1041->setChecked(road_->AutoDetectChecked());
    ui_->protocolField_1021->setText(QString::fromStdString(road_->ProtocolText()));
    ui_->udpPortField_1004->setText(QString::fromStdString(road_->UdpPortText()));
    ShowPorts();
}

void CAdvancedUpgradeDlg::ShowPorts() {
    QComboBox* combo = ui_->comPortCombo_1042;
    // Without the block, clear, addItem and setCurrentIndex would signal a changed index, which
    // would call ChoosePort with an entry the user never picked and lead back here through
    // UpdateControls.
    const QSignalBlocker quiet(combo);
    const std::vector<CAdvancedRoad::ListedPort>& ports = road_->ListedPorts();
    // UpdateControls runs after every click, so the entries are rebuilt only when the ports really
    // differ; shownPorts_ remembers what the combo holds.
    if (!SamePorts(ports, shownPorts_)) {
        combo->clear();
        for (const CAdvancedRoad::ListedPort& port : ports) {
            combo->addItem(QString::fromStdString(
                FormatText(LoadString(kPortEntry), port.name.c_str(), port.path.c_str())));
        }
        shownPorts_ = ports;
    }
    // Set even when the list is unchanged, since the road's choice can change without it.
    combo->setCurrentIndex(road_->SelectedPortEntry());
}

// Work counts as running for as long as the road says it may not end.
bool CAdvancedUpgradeDlg::WorkersRunning() {
    return !road_->MayEnd();
}

void CAdvancedUpgradeDlg::reject() {
    // A second close while the first still waits for the workers must not ask the question again
    // or start another ending.
    if (IsEnding()) {
        return;
    }
    // A key press must not end a firmware write unasked: the Cancel button's question first.
    // A stop signal has nobody to ask: the close cancels as the question's Yes would.
    if (road_->IsUpgrading() && !StopSignalNotifier::Stopping() && !road_->CancelQuestion()) {
        // Reached only when an upgrade runs, no stop signal has come and the question was not
        // answered with consent; the dialog then stays open. The tests short-circuit, so the
        // question appears in no other case.
        return;
    }
    // The workers use the dialog's tables and window: it ends once the running one has sent
    // its end message, as "Exit" ends it.
    if (road_->Close()) {
        // Close returned true, so there is something to wait for: the dialog ends later, with
        // Accepted, and the tables stay alive until then.
        EndWhenWorkersStopped(QDialog::Accepted);
        return;
    }
    // Nothing is left to wait for, so the dialog takes the base class's ordinary way out.
    CUpgradeDialog::reject();
}

}  // namespace quorvane
