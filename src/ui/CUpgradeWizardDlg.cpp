#include "ui/CUpgradeWizardDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>
#include <algorithm>

#include "platform/PathUtil.h"
#include "platform/ProgramPath.h"
#include "platform/StringTable.h"
#include "ui/ColumnFitter.h"
#include "ui/RowColourDelegate.h"
#include "ui/ScreenFit.h"
#include "ui/StopSignalNotifier.h"
#include "ui/WizardRowColours.h"
#include "ui_CUpgradeWizardDlg.h"

namespace quorvane {

namespace {

constexpr int kMsgHelpMissing = 10621;
constexpr int kTextNext = 10412;
constexpr int kTextFinish = 10413;
constexpr int kTextAbout = 10414;
constexpr int kTextViewLog = 10415;
constexpr int kTextModelName = 10416;
constexpr int kModelNameWidth = 134;
// Rows of the template's grid.
constexpr int kAgreementRow = 1;
constexpr int kDeviceListRow = 4;
constexpr int kStatusListRow = 6;

// The texts are written with CR LF line ends, as the string table keeps them.
QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString Text(int id) {
    return Text(std::string(LoadString(id)));
}

QColor ColourOf(uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

}  // namespace

CUpgradeWizardDlg::CUpgradeWizardDlg(DialogServices& services, QWidget* parent)
    : CUpgradeDialog(DialogStyle::Wizard, services, parent),
      ui_(std::make_unique<Ui::CUpgradeWizardDlg>()),
      programPath_(QCoreApplication::applicationFilePath().toStdString()) {
    ui_->setupUi(this);
    // A title, a close box and no minimise box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Every page text fits on its lines, whichever page is shown.
    const QFontMetrics metrics(ui_->pageText_1027->font());
    int widest = 0;
    for (int id = CWizardRoad::kTextWelcome; id <= CWizardRoad::kTextCanceled; ++id) {
        widest = std::max(widest, metrics.boundingRect(QRect(), Qt::AlignLeft, Text(id)).width());
    }
    ui_->pageText_1027->setMinimumWidth(widest + 2 * metrics.averageCharWidth());
    AttachStatusList(ui_->statusList_1023);
    AttachProgressBar(ui_->progress_1014);
    road_ = std::make_unique<CWizardRoad>(Session(), OwnerWindow(), *this);
    ForwardTo(road_.get());

    QTreeWidget* list = ui_->deviceList_1032;
    list->setColumnCount(1);
    list->setHeaderLabels({Text(kTextModelName)});
    new ColumnFitter(list, {kModelNameWidth});
    list->setItemDelegate(new RowColourDelegate(
        [this](int row, bool) {
            // Asked at every paint, which is what makes a busy row blink; the delegate shades
            // the selected row, so that the user sees which module is described and its state.
            RowColours colours;
            // Also asked while QDialog's destructor hides the list, after the road has gone.
            if (road_) {
                colours.background = ColourOf(rowColours_.ColourOf(road_->RowState(row)));
            }
            return colours;
        },
        list));
    list->viewport()->installEventFilter(this);

    connect(ui_->next_1057, &QPushButton::clicked, this, [this] { road_->Next(); });
    connect(ui_->back_1025, &QPushButton::clicked, this, [this] { road_->Back(); });
    connect(ui_->cancel_2, &QPushButton::clicked, this, [this] { road_->Cancel(); });
    connect(ui_->help_57670, &QPushButton::clicked, this, [this] { ShowHelp(); });
    connect(ui_->about_1036, &QPushButton::clicked, this, [this] { OnButton1036(); });
    connect(ui_->agree_1052, &QRadioButton::toggled, this,
            [this](bool checked) { road_->SetAgreed(checked); });
    connect(ui_->checkVersion_1060, &QCheckBox::toggled, this,
            [this](bool checked) { road_->SetCheckFirmwareVersion(checked); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] {
        // A row that became selected is described; losing the selection changes nothing.
        if (!ui_->deviceList_1032->selectedItems().isEmpty()) {
            DescribeSelection();
        }
    });
}

CUpgradeWizardDlg::~CUpgradeWizardDlg() {
    // The road joins the upgrade job; the job must find its calls refused by then.
    RefuseWorkers();
    road_.reset();
}

void CUpgradeWizardDlg::showEvent(QShowEvent* event) {
    if (!initialised_) {
        initialised_ = true;
        Initialise();
    }
    CUpgradeDialog::showEvent(event);
}

void CUpgradeWizardDlg::Initialise() {
    road_->SetLogDirectory(LogDirectory());
    road_->Initialise();
    ui_->agreement_1029->setPlainText(Text(road_->AgreementText()));
    ui_->checkVersion_1060->setChecked(road_->CheckVersionChecked());
    ui_->next_1057->setFocus();
}

void CUpgradeWizardDlg::PageChanged() {
    const bool welcome = road_->GetPage() == CWizardRoad::Page::Welcome;
    QWidget* const devicePage[] = {
        ui_->statusList_1023,       ui_->deviceListLabel_1030, ui_->deviceList_1032,
        ui_->descriptionGroup_1033, ui_->description_1035,     ui_->statusLabel_1031,
        ui_->checkVersion_1060,     ui_->progressLabel_1034,   ui_->progress_1014};
    for (QWidget* control : devicePage) {
        control->setVisible(!welcome);
    }
    // The agreement, or the device list and the status list, take the room that is left.
    ui_->layout->setRowStretch(kAgreementRow, welcome ? 1 : 0);
    ui_->layout->setRowStretch(kDeviceListRow, welcome ? 0 : 1);
    ui_->layout->setRowStretch(kStatusListRow, welcome ? 0 : 1);
    ui_->agreement_1029->setVisible(welcome);
    ui_->agree_1052->setVisible(welcome);
    ui_->disagree_1053->setVisible(welcome);
    ui_->about_1036->setVisible(road_->Button1036Visible());
    ui_->about_1036->setText(Text(road_->AboutShown() ? kTextAbout : kTextViewLog));

    ui_->pageText_1027->setText(Text(road_->PageTextId()));
    ui_->next_1057->setText(Text(road_->NextIsFinish() ? kTextFinish : kTextNext));
    ui_->next_1057->setEnabled(road_->NextEnabled());
    ui_->back_1025->setEnabled(road_->BackEnabled());
    ui_->cancel_2->setEnabled(road_->CancelEnabled());
    ui_->checkVersion_1060->setEnabled(road_->CheckVersionEnabled());
    SetDefaultButton(road_->DefaultButton());
    // The device page shows more than the welcome page.
    if (isVisible()) {
        ShrinkToScreen(this);
    }
}

void CUpgradeWizardDlg::SetDefaultButton(CWizardRoad::Button button) {
    QPushButton* chosen = button == CWizardRoad::Button::Next ? ui_->next_1057 : ui_->cancel_2;
    QPushButton* const buttons[] = {ui_->help_57670, ui_->about_1036, ui_->back_1025,
                                    ui_->next_1057, ui_->cancel_2};
    for (QPushButton* b : buttons) {
        b->setDefault(b == chosen);
    }
    if (chosen->isEnabled() && !chosen->hasFocus()) {
        chosen->setFocus();
    }
}

void CUpgradeWizardDlg::DeviceListChanged() {
    QTreeWidget* list = ui_->deviceList_1032;
    list->clear();
    for (int i = 0; i < road_->ListedModules(); ++i) {
        new QTreeWidgetItem(list, QStringList{Text(road_->RowLabel(i))});
    }
}

void CUpgradeWizardDlg::RepaintDeviceList() {
    RepaintRowsSoon();
}

void CUpgradeWizardDlg::ShowModuleRow(int module) {
    rowToShow_ = module;
    RepaintRowsSoon();
}

void CUpgradeWizardDlg::RepaintRows() {
    QTreeWidget* list = ui_->deviceList_1032;
    QTreeWidgetItem* item = rowToShow_ >= 0 ? list->topLevelItem(rowToShow_) : nullptr;
    rowToShow_ = -1;
    // Scrolling lays the list out again; a row in sight needs none of it.
    if (item != nullptr && !list->viewport()->rect().contains(list->visualItemRect(item))) {
        list->scrollToItem(item);
    }
    list->viewport()->update();
}

void CUpgradeWizardDlg::EndDialog(bool ok) {
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

// The road repaints its device list itself, as its rows change.
void CUpgradeWizardDlg::RowStateChanged() {}

void CUpgradeWizardDlg::OnTimer(int id) {
    road_->OnTimer(id);
}

void CUpgradeWizardDlg::reject() {
    road_->Cancel();
}

void CUpgradeWizardDlg::closeEvent(QCloseEvent* event) {
    // The road ends the dialog when the page allows it, now or once the workers have stopped.
    // A stop signal has nobody to ask: the close stops the upgrade as the question's Yes would.
    event->ignore();
    road_->Close(!StopSignalNotifier::Stopping());
}

bool CUpgradeWizardDlg::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* list = ui_->deviceList_1032;
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // A click on the list: the selected row is described, a click beside the rows
        // empties the description.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!list->indexAt(at).isValid()) {
            list->clearSelection();
        }
        DescribeSelection();
    }
    return CUpgradeDialog::eventFilter(watched, event);
}

void CUpgradeWizardDlg::DescribeSelection() {
    QTreeWidget* list = ui_->deviceList_1032;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    const int row = selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
    ui_->description_1035->setPlainText(row < 0 ? QString() : Text(road_->Description(row)));
}

void CUpgradeWizardDlg::ShowHelp() {
    // The help file opens in the desktop's viewer; the topic is kept for a viewer that can
    // take it.
    lastHelpContext_ = road_->HelpContext();
    const std::string help =
        BesideProgramOrIn(CWizardRoad::HelpFilePath(programPath_), InstalledDataDirectory());
    // As the launcher does: without a help viewer of our own, a missing file is ours to report.
    if (!FileExists(help) || !Services().OpenWithDesktop(help)) {
        Services().MessageBox(this, FormatText(LoadString(kMsgHelpMissing), help.c_str()), {},
                              BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
    }
}

void CUpgradeWizardDlg::OnButton1036() {
    if (!road_->AboutShown()) {
        ViewLog();
        return;
    }
    if (showAbout_) {
        showAbout_(this);
    }
}

}  // namespace quorvane
