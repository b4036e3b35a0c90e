#include "ui/CLauncherDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "platform/PathUtil.h"
#include "platform/StringTable.h"
#include "ui/AppIcon.h"
#include "ui/CAboutDlg.h"
#include "ui/ScreenFit.h"
#include "ui_CLauncherDlg.h"

namespace quorvane {

namespace {

constexpr int kMsgTooManyLinks = 10620;
constexpr int kMsgHelpMissing = 10621;

constexpr BoxStyle kErrorBox{BoxButtons::Ok, BoxIcon::Error, 0};

// An address written without a scheme ("www.example.org/fw") is a web address, as the shell
// took it; an address with one is handed on as written.
std::string DesktopTarget(const std::string& address) {
    const QString text = QString::fromStdString(address);
    if (address.empty() || IsAbsolutePath(address) || text.contains(QStringLiteral("://")) ||
        text.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
        return address;
    }
    return QUrl::fromUserInput(text).toString().toStdString();
}

}  // namespace

CLauncherDlg::CLauncherDlg(DialogServices& services, UpgradeDialogRunner& runner, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::CLauncherDlg>()),
      services_(services),
      runner_(runner) {
    ui_->setupUi(this);
    // A top-level window with a minimise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ApplicationIcon());

    ui_->checkFirmwareVersion_201->setChecked(model_.CheckFirmwareVersion() != 0);
    const DownloadLinks::Table& links = model_.Links().Links();
    for (int i = 0; i < links.count; ++i) {
        ui_->siteList_1023->addItem(QString::fromStdString(links[i].title));
    }
    ui_->siteList_1023->setCurrentIndex(links.count > 0 ? 0 : -1);

    connect(ui_->goButton_1020, &QPushButton::clicked, this, &CLauncherDlg::OnGo);
    connect(ui_->checkFirmwareVersion_201, &QCheckBox::toggled, this,
            [this](bool checked) { model_.SetCheckFirmwareVersion(checked); });
    connect(ui_->standardButton_202, &QPushButton::clicked, this, &CLauncherDlg::OnStandard);
    connect(ui_->advancedButton_203, &QPushButton::clicked, this, &CLauncherDlg::OnAdvanced);
    connect(ui_->aboutButton_1010, &QPushButton::clicked, this, &CLauncherDlg::OnAbout);
    connect(ui_->helpButton_57670, &QPushButton::clicked, this, &CLauncherDlg::OnHelp);
    connect(ui_->exitButton_1, &QPushButton::clicked, this, &CLauncherDlg::accept);
}

CLauncherDlg::~CLauncherDlg() = default;

void CLauncherDlg::showEvent(QShowEvent* event) {
    FitToScreen(this);
    QDialog::showEvent(event);
    if (shown_) {
        return;
    }
    shown_ = true;
    // The table keeps its capacity; the administrator learns which sites were left out, over
    // the launcher once it is on screen.
    if (model_.Links().Refused() > 0) {
        QTimer::singleShot(0, this, [this] {
            services_.MessageBox(this,
                                 FormatText(LoadString(kMsgTooManyLinks), kMaxDownloadLinks,
                                            kConfigFileName, model_.Links().Refused()),
                                 {}, BoxStyle{BoxButtons::Ok, BoxIcon::Warning, 0});
        });
    }
}

void CLauncherDlg::OnGo() {
    const DownloadLink* link = model_.LinkAt(ui_->siteList_1023->currentIndex());
    if (link == nullptr) {
        return;
    }
    // The result is ignored: the desktop reports its own failures.
    services_.OpenWithDesktop(DesktopTarget(link->address));
}

void CLauncherDlg::OnStandard() {
    runner_.RunStandard(model_.CheckFirmwareVersion(), model_.WorkingDirectory());
}

void CLauncherDlg::OnAdvanced() {
    runner_.RunAdvanced(model_.CheckFirmwareVersion(), model_.WorkingDirectory());
}

void CLauncherDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CLauncherDlg::OnHelp() {
    const std::string help = LauncherModel::HelpFilePath();
    // Without a help viewer of our own, a missing file is ours to report.
    if (!FileExists(help) || !services_.OpenWithDesktop(help)) {
        services_.MessageBox(this, FormatText(LoadString(kMsgHelpMissing), help.c_str()), {},
                             kErrorBox);
    }
}

}  // namespace quorvane
