// The main window's lifecycle: controls, start-up order, modes, skin, painting, dragging, the
// about box, Load File, the code-security choice and the clean-up when it closes.
#include "ui/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "config/settings_archive.h"
#include "config/skin_geometry.h"
#include "config/skin_picture_check.h"
#include "dorvel_version.h"
#include "image/appended_resources.h"
#include "image/image_loader.h"
#include "image/image_texts.h"
#include "image/package_resources.h"
#include "isp/chip_table.h"
#include "platform/folders.h"
#include "rolling/rolling_code.h"
#include "ui/controls.h"
#include "ui/device_monitor.h"
#include "ui/dialog_units.h"
#include "ui/rolling_code_dialog.h"
#include "ui/session_sink_qt.h"
#include "ui/skin_picture.h"
#include "ui/window_texts.h"

namespace dorvel {
namespace {

using namespace window_texts;

// How long Enter does not start after a question went away under the operator: the outcome's own
// wait and some time to see it.
constexpr int kEnterMutedMs = 2000;

template <typename T>
T* Place(QWidget* parent, int id, QRect dialogUnits, const char* caption = nullptr) {
    auto* control = new T(parent);
    SetControlId(control, id);
    control->setGeometry(
        DialogRect(dialogUnits.x(), dialogUnits.y(), dialogUnits.width(), dialogUnits.height()));
    if constexpr (requires { control->setText(QString()); }) {
        if (caption != nullptr) {
            control->setText(QString::fromUtf8(caption));
        }
    } else if constexpr (requires { control->setTitle(QString()); }) {
        if (caption != nullptr) {
            control->setTitle(QString::fromUtf8(caption));
        }
    }
    return control;
}

QFont MakeFont(int height, int weight) {
    QFont font = QApplication::font();
    if (height > 0) {
        font.setPixelSize(height);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QColor Grey224() {
    return QColor(224, 224, 224);
}

// A program without any of the package's resources is the general tool; one with some of them
// is a package, whatever it lacks.
bool CarriesPackage(const ResourceSource& resources) {
    for (uint32_t id = kResourceImage; id <= kResourceChecksum; ++id) {
        if (resources.Find(id)) {
            return true;
        }
    }
    return false;
}

// The places the window's template gives the skinned controls, read from the controls before
// any skin has moved them. The template's window is the size of the skin's design, so its pixels
// are the design's.
PixelSize SizeOf(const QWidget& widget) {
    return PixelSize{widget.width(), widget.height()};
}

QRect ToQRect(const PixelRect& rect) {
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

SkinLayout TemplateLayoutOf(const QWidget& window) {
    const auto box = [&](int id) {
        const QRect r = FindControl(&window, id)->geometry();
        return LayoutBox{r.x(), r.y(), r.width(), r.height()};
    };
    return SkinLayout{box(kIdStart),          box(kIdExit),     box(kIdProgress),
                      box(kIdProgramMessage), box(kIdWarning1), box(kIdWarning2)};
}

// The skin's colours suit its dark background picture; without that picture the window paints
// its light platform background, so the texts turn dark. A button without its picture gets a
// visible panel and caption instead of a white caption floating over nothing.
void ApplyDefaultLook(CButtonEx* start, CButtonST* exit, bool haveBackground,
                      std::initializer_list<CTransparentStatic*> texts, QColor textColour) {
    if (!start->HasPicture()) {
        start->SetPlatformLook(true);
        const QColor caption = start->palette().color(QPalette::ButtonText);
        for (int state :
             {CButtonEx::kForegroundOut, CButtonEx::kForegroundIn, CButtonEx::kForegroundFocus}) {
            start->SetStateColour(state, caption);
        }
    }
    if (!exit->HasPicture()) {
        // Sized for a picture it does not have, the button grows around its centre until its
        // caption fits, staying inside the window.
        exit->setText(QStringLiteral("Exit"));
        QRect place = exit->geometry();
        const QSize needed = exit->sizeHint().expandedTo(place.size());
        if (needed != place.size() && !place.isEmpty()) {
            const QPoint centre = place.center();
            place.setSize(needed);
            place.moveCenter(centre);
            const QRect window = exit->parentWidget()->rect().adjusted(2, 2, -2, -2);
            place.moveLeft(
                std::clamp(place.left(), window.left(),
                           std::max(window.left(), window.right() + 1 - needed.width())));
            place.moveTop(
                std::clamp(place.top(), window.top(),
                           std::max(window.top(), window.bottom() + 1 - needed.height())));
            exit->setGeometry(place);
        }
    }
    if (!haveBackground) {
        for (CTransparentStatic* text : texts) {
            text->SetTextColour(textColour);
        }
    }
}

// Remembers the push button the operator moved the focus to with Tab: Enter presses that one.
// A button that has the focus for another reason (a click, the window opening or coming back
// after a dialog) leaves Enter as Start: Load File clicked, a file loaded, Enter programs it.
class TabFocusWatch : public QObject {
public:
    TabFocusWatch(QObject* parent, QPointer<QPushButton>& tabbed)
        : QObject(parent), m_tabbed(tabbed) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool byTab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            m_tabbed = byTab ? qobject_cast<QPushButton*>(watched) : nullptr;
        }
        return false;
    }

private:
    QPointer<QPushButton>& m_tabbed;
};

// The program's version as the window and its About box show it; the command line prints the
// same number.
std::string VersionLine() {
    return std::string("Version ") + DORVEL_ISP_VERSION;
}

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QString::fromUtf8(kAboutTitle));
        setFixedSize(DialogRect(0, 0, 235, 55).size());
        auto* icon = new QLabel(this);
        icon->setPixmap(windowIcon().pixmap(32, 32));
        icon->setGeometry(DialogRect(11, 17, 20, 20));
        auto* version = new QLabel(QString::fromStdString(VersionLine()), this);
        version->setGeometry(DialogRect(40, 10, 119, 8));
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setGeometry(DialogRect(178, 7, 50, 14));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
};

}  // namespace

CKR8M631_ISPDlg::CKR8M631_ISPDlg(WindowServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_services(std::move(services)),
      m_chipList(this),
      m_deviceList(m_link, this) {
    m_link.SetBackend(m_services.backend);
    m_link.SetWaiter(m_services.waiter);
    m_link.SetTrace(m_services.trace);  // the check-device query's reports too
    if (m_services.prompts == nullptr) {
        m_ownPrompts = std::make_unique<QtPrompts>(this);
        m_prompts = m_ownPrompts.get();
    } else {
        m_prompts = m_services.prompts;
    }
    m_log = std::make_unique<SessionLogFile>(m_services.logFolder);
    setFixedSize(DialogRect(0, 0, 355, 180).size());
    setAttribute(Qt::WA_DeleteOnClose, false);
    CreateControls();
    qApp->installEventFilter(this);
}

CKR8M631_ISPDlg::~CKR8M631_ISPDlg() {
    qApp->removeEventFilter(this);
    if (m_workerActive) {
        StopSessionAndWait();
    }
    OnDestroy();
}

void CKR8M631_ISPDlg::CreateControls() {
    m_exit = Place<CButtonST>(this, kIdExit, QRect(290, 150, 55, 20));
    m_loadFile = Place<CButtonST>(this, kIdLoadFile, QRect(255, 21, 90, 36), "Load File");
    m_start = Place<CButtonEx>(this, kIdStart, QRect(123, 146, 108, 26), "Start");
    m_ispDevice =
        Place<QRadioButton>(this, kIdIspDevice, QRect(12, 58, 90, 10), "DORVEL ISP Device");
    m_customerDevice =
        Place<QRadioButton>(this, kIdCustomerDevice, QRect(12, 70, 90, 10), "Customer Device");
    m_vid = Place<QLineEdit>(this, kIdVid, QRect(130, 57, 32, 12));
    m_pid = Place<QLineEdit>(this, kIdPid, QRect(130, 71, 32, 12));
    m_progress = Place<QProgressBar>(this, kIdProgress, QRect(20, 130, 315, 10));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_logList = Place<QListWidget>(this, kIdLogList, QRect(12, 58, 230, 40));
    m_stage = Place<CColorStatic>(this, kIdStage, QRect(20, 88, 200, 12), "Chip Erasing");
    m_stage->setAlignment(Qt::AlignCenter);
    m_checkDevice = Place<CButtonST>(this, kIdCheckDevice, QRect(20, 69, 108, 29));
    m_password = Place<QLineEdit>(this, kIdPassword, QRect(62, 58, 70, 14));
    m_password->setEchoMode(QLineEdit::Password);
    m_version = Place<CLabelEx>(this, kIdVersion, QRect(250, 170, 100, 9));
    m_version->SetWindowText(QStringLiteral("Ver"));
    m_passwordLabel = Place<QLabel>(this, kIdPasswordLabel, QRect(20, 60, 40, 10), kPasswordLabel);
    m_vidLabel = Place<QLabel>(this, kIdVidLabel, QRect(108, 59, 20, 10), "VID");
    m_pidLabel = Place<QLabel>(this, kIdPidLabel, QRect(108, 73, 20, 10), "PID");
    const char* infoCaptions[] = {"Chip Name :", "KR8 Check Sum :", "Build Time :"};
    for (int i = 0; i < 3; ++i) {
        m_fileInfo[i] = Place<QLabel>(this, kIdChipNameInfo + i, QRect(180, 58 + 11 * i, 160, 10),
                                      infoCaptions[i]);
    }
    m_enableRolling =
        Place<QCheckBox>(this, kIdEnableRolling, QRect(180, 90, 90, 10), kEnableRollingLabel);
    m_setRolling = Place<CButtonST>(this, kIdSetRolling, QRect(270, 86, 75, 16), kSetRollingLabel);
    m_setRolling->setEnabled(false);
    m_csGroup =
        Place<QGroupBox>(this, kIdCodeSecurityGroup, QRect(180, 100, 165, 24), "Code Security");
    for (int i = 0; i < 4; ++i) {
        const std::string caption = "CS" + std::to_string(i);
        m_cs[i] = Place<QRadioButton>(this, kIdCs0 + i, QRect(186 + 40 * i, 110, 34, 10),
                                      caption.c_str());
        connect(m_cs[i], &QRadioButton::clicked, this, [this, i] { OnCodeSecurity(i); });
    }
    const char* shownCaptions[] = {"VID:", "PID:", "REV:"};
    for (int i = 0; i < 3; ++i) {
        m_shownLabel[i] = Place<CTransparentStatic>(
            this, kIdShownVidLabel + i, QRect(140, 112 + 14 * i, 24, 12), shownCaptions[i]);
        m_shown[i] = Place<QLineEdit>(this, kIdShownVid + i, QRect(166, 112 + 14 * i, 50, 12));
        m_shown[i]->setReadOnly(true);
    }
    m_title = Place<CTransparentStatic>(this, kIdTitle, QRect(19, 1, 297, 13), "Static");
    m_programMessage =
        Place<CTransparentStatic>(this, kIdProgramMessage, QRect(23, 20, 304, 24), "ISP Program");
    m_warning1 = Place<CTransparentStatic>(this, kIdWarning1, QRect(11, 103, 337, 25));
    m_warning2 = Place<CTransparentStatic>(this, kIdWarning2, QRect(18, 45, 333, 25));
    for (CTransparentStatic* text : {m_programMessage, m_warning1, m_warning2}) {
        text->setWordWrap(true);
    }
    // The radio groups of the template: device kind, and the code-security levels.
    auto* kindGroup = new QButtonGroup(this);
    kindGroup->addButton(m_ispDevice);
    kindGroup->addButton(m_customerDevice);

    // Tab reaches what file mode shows, in reading order.
    setTabOrder(m_loadFile, m_password);
    setTabOrder(m_password, m_start);
    setTabOrder(m_start, m_exit);

    auto* tabFocus = new TabFocusWatch(this, m_tabbedButton);
    for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        button->installEventFilter(tabFocus);
    }

    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_loadFile, &QPushButton::clicked, this, &CKR8M631_ISPDlg::OnLoadFile);
    connect(m_start, &QPushButton::clicked, this, &CKR8M631_ISPDlg::OnStart);
    connect(m_ispDevice, &QRadioButton::clicked, this, &CKR8M631_ISPDlg::OnIspDeviceRadio);
    connect(m_customerDevice, &QRadioButton::clicked, this,
            &CKR8M631_ISPDlg::OnCustomerDeviceRadio);
    connect(m_checkDevice, &QPushButton::clicked, this, &CKR8M631_ISPDlg::OnCheckDevice);
    connect(m_setRolling, &QPushButton::clicked, this, &CKR8M631_ISPDlg::OnSetRollingCode);
}

void CKR8M631_ISPDlg::CreateFonts() {
    m_fontBig = MakeFont(20, 700);
    m_fontMessage = MakeFont(m_settings.msgFontSize, 700);
}

std::string CKR8M631_ISPDlg::VersionText() const {
    return VersionLine();
}

bool CKR8M631_ISPDlg::OnInitDialog() {
    setWindowIcon(QApplication::windowIcon());
    if (m_services.watchDevices) {
        m_deviceMonitor = std::make_unique<DeviceMonitor>(this);
        connect(m_deviceMonitor.get(), &DeviceMonitor::DeviceChanged, this,
                [this](unsigned event) { OnDeviceChange(event); });
    }
    const QString version = QString::fromStdString(VersionText());

    m_fontNormal = MakeFont(18, 400);
    m_loadFile->setFont(m_fontNormal);
    m_version->SetTransparent(true);
    m_version->SetText(version);
    for (QLabel* label : {m_passwordLabel, m_vidLabel, m_pidLabel}) {
        label->setFont(m_fontNormal);
    }
    m_ispDevice->setChecked(true);
    m_vid->setMaxLength(4);
    m_vid->setText(QString::fromUtf8(image_texts::kDefaultVid));
    m_pid->setMaxLength(4);
    m_pid->setText(QString::fromUtf8(image_texts::kDefaultPid));
    m_fontStage = MakeFont(15, 700);

    m_uiState = 0xF2;
    ApplyUiState();
    m_password->setMaxLength(8);
    m_password->setText(QString::fromUtf8(image_texts::kDefaultPassword));

    // Mode. A program file that carries no package at all is the general tool.
    const ResourceSource* resources = m_services.resources;
    bool havePackage = resources != nullptr && CarriesPackage(*resources);
    if (resources == nullptr) {
        auto own = std::make_unique<ExecutableResourceSource>();
        havePackage = own->HasPackage();
        m_ownResources = std::move(own);
        resources = m_ownResources.get();
    }
    if (havePackage) {
        ImageLoader loader(m_load, *this, *m_prompts);
        m_bPackageMode = loader.LoadEmbeddedPackage(*resources);
    }
    if (m_bPackageMode) {
        m_loadFile->hide();
    }
    if (m_bPackageMode && !m_bSettingsRead) {
        // Packed without settings, the package has no title of its own: its first line names
        // what it programs instead of the template's placeholder.
        const QString line =
            QString::fromUtf8(kPackageLinePrefix) + QString::fromStdString(m_load.chipName);
        m_title->SetWindowText(line);
        setWindowTitle(line);
    }
    for (QLabel* info : m_fileInfo) {
        info->hide();
    }

    m_enableRolling->setFont(m_fontNormal);
    m_setRolling->setFont(m_fontNormal);
    m_setRolling->setEnabled(false);
    m_enableRolling->setEnabled(false);
    m_cs[0]->setChecked(true);
    m_csGroup->setFont(m_fontNormal);
    for (QRadioButton* cs : m_cs) {
        cs->setFont(m_fontNormal);
        cs->setEnabled(false);
    }
    for (QWidget* hidden : std::initializer_list<QWidget*>{
             m_passwordLabel, m_vidLabel,      m_pidLabel,      m_password,  m_vid,
             m_pid,           m_enableRolling, m_setRolling,    m_csGroup,   m_cs[0],
             m_cs[1],         m_cs[2],         m_cs[3],         m_version,   m_stage,
             m_shownLabel[0], m_shownLabel[1], m_shownLabel[2], m_shown[0],  m_shown[1],
             m_shown[2],      m_logList,       m_checkDevice,   m_ispDevice, m_customerDevice}) {
        hidden->hide();
    }

    CreateFonts();
    m_bSkinned = m_bSettingsRead;
    if (m_bSkinned) {
        ApplySkinLayout();
    } else {
        ApplyTemplateLayout();
    }
    if (!m_bPackageMode) {
        LayOutFileMode();
    }

    if (m_settings.acPowerCheck && !CheckAcPower()) {
        return false;
    }
    OnDeviceChange(kDeviceArrival);
    return !m_bClosing;
}

bool CKR8M631_ISPDlg::CheckAcPower() {
    while (!IsAcOnline(m_services.powerSupplyRoot)) {
        if (!m_prompts->AskOkCancel(m_settings.title, m_settings.acWarning, PromptIcon::kNone)) {
            done(QDialog::Accepted);
            return false;
        }
    }
    return true;
}

// ---- settings and skin ----

void CKR8M631_ISPDlg::ExtractSettings(const ResourceSource& resources) {
    std::string error;
    if (m_services.tempFolder.empty()) {
        m_tempFolder = PrivateTempFolder(&error).value_or(std::string());
    } else {
        m_tempFolder = m_services.tempFolder;
    }
    if (m_tempFolder.empty()) {
        m_log->Write("No private temporary folder for the settings: " + error);
        return;
    }
    SettingsExtraction extraction =
        dorvel::ExtractSettings(resources.Find(kSettingsArchiveResource), m_tempFolder, *m_prompts);
    if (!extraction.settings) {
        if (!extraction.result.ok()) {
            m_log->Write("Settings not read: " + extraction.result.message());
        }
        return;
    }
    m_settings = std::move(*extraction.settings);
    m_bSettingsRead = true;
    // What the package lacks is made up from the window's own texts and template places, so
    // that a package without some settings still shows a usable window; the log says what.
    if (!m_settings.fileFound) {
        m_log->Write(NoSettingsFileWarning());
    }
    for (const std::string& key : MissingLookKeys(m_settings)) {
        m_log->Write(MissingKeyWarning(key));
    }
    RestoreMissingLookValues(m_settings);
    m_settings.layout = LayoutWithFallback(m_settings, TemplateLayoutOf(*this));
    ApplySettingsToControls();
    LoadSkinBitmaps();
}

void CKR8M631_ISPDlg::ApplySettingsToControls() {
    m_title->SetWindowText(QString::fromStdString(m_settings.title));
    setWindowTitle(QString::fromStdString(m_settings.title));
    if (m_settings.warningText1) {
        m_warning1->SetWindowText(QString::fromStdString(*m_settings.warningText1));
    }
    if (m_settings.warningText2) {
        m_warning2->SetWindowText(QString::fromStdString(*m_settings.warningText2));
    }
    if (m_settings.programText) {
        m_programMessage->SetWindowText(QString::fromStdString(*m_settings.programText));
    }
    if (!m_settings.deviceChangeCheck) {
        SetStartEnabled(true);
    }
}

void CKR8M631_ISPDlg::LoadSkinBitmaps() {
    QImage* const targets[] = {&m_bmpBackground,    &m_bmpStart, &m_bmpStartHover,
                               &m_bmpStartDisabled, &m_bmpExit,  &m_bmpExitHover};
    const std::vector<SkinPictureFile> files = SkinPictureFiles(m_settings);
    for (size_t i = 0; i < files.size() && i < std::size(targets); ++i) {
        SkinPicture picture = LoadSkinPicture(files[i].path);
        if (!picture.problem.empty()) {
            m_log->Write(PictureWarning(files[i].name, picture.problem));
        }
        *targets[i] = std::move(picture.image);
    }
}

void CKR8M631_ISPDlg::ApplySkinLayout() {
    m_logList->setFont(m_fontBig);
    m_start->setFont(m_fontBig);

    const auto picture = [](const QImage& image) { return image.isNull() ? nullptr : &image; };
    m_start->SetPlatformLook(false);
    m_start->SetPictures(picture(m_bmpStart), kSkinTransparent);
    m_start->SetDisabledPicture(picture(m_bmpStartDisabled), kSkinTransparent);
    m_start->SetCaptionAlignment(CButtonEx::kCaptionOverPicture);
    m_start->SetStateColour(CButtonEx::kForegroundOut, Qt::white);
    m_start->SetStateColour(CButtonEx::kForegroundIn, Qt::white);
    m_start->SetStateColour(CButtonEx::kForegroundFocus, Qt::white);
    m_start->SetWindowText(QString::fromStdString(m_settings.startButton));

    SkinPositions positions =
        ComputeSkinPositions(ScaleForWindow(SizeOf(*this)), m_settings.layout,
                             SizeOf(*m_programMessage), SizeOf(*m_warning1), SizeOf(*m_warning2));
    KeepFallbackButtonsClear(m_settings, SizeOf(*this), positions);
    m_start->setGeometry(ToQRect(positions.start));

    m_programMessage->setFont(m_fontMessage);
    const Rgb colour = MessageColour(m_settings);
    m_programMessage->SetTextColour(QColor(colour.r, colour.g, colour.b));

    m_checkDevice->setFont(m_fontBig);
    m_checkDevice->SizeToContent();
    m_checkDevice->setText(QString::fromStdString(m_settings.deviceButton));
    m_checkDevice->SetCaptionColour(Qt::white);
    m_checkDevice->setGeometry(ToQRect(positions.checkDevice));

    m_exit->setGeometry(ToQRect(positions.exit));
    m_progress->setGeometry(ToQRect(positions.progress));
    m_programMessage->setGeometry(ToQRect(positions.programMessage));
    m_warning1->setGeometry(ToQRect(positions.warning1));
    m_warning2->setGeometry(ToQRect(positions.warning2));

    m_exit->SetPictures(picture(m_bmpExitHover), kSkinTransparent, picture(m_bmpExit),
                        kSkinTransparent);

    for (int i = 0; i < 3; ++i) {
        m_shown[i]->setFont(m_fontBig);
    }
    for (CTransparentStatic* label : m_shownLabel) {
        label->setFont(m_fontBig);
        label->SetTextColour(QColor(165, 165, 165));
    }
    m_title->setFont(m_fontBig);
    m_title->SetTextColour(Grey224());
    for (CTransparentStatic* warning : {m_warning1, m_warning2}) {
        warning->setFont(m_fontStage);
        warning->SetTextColour(Grey224());
    }
    ApplyDefaultLook(m_start, m_exit, !m_bmpBackground.isNull(),
                     {m_title, m_programMessage, m_warning1, m_warning2},
                     palette().color(QPalette::WindowText));
}

// Without a skin the window keeps the template's places and the system's look, so that Load
// File, Start, Exit, the progress bar and the messages are all there and readable.
void CKR8M631_ISPDlg::ApplyTemplateLayout() {
    m_start->setFont(m_fontBig);
    m_start->SetPlatformLook(true);
    m_start->SetWindowText(QString::fromStdString(m_settings.startButton));
    m_exit->setText(QStringLiteral("Exit"));
    m_programMessage->setFont(m_fontMessage);
    m_title->setFont(m_fontBig);
    for (CTransparentStatic* warning : {m_warning1, m_warning2}) {
        warning->setFont(m_fontStage);
    }
}

// File mode names what Start would program in the window's first line, and its labels take the
// room their texts need.
void CKR8M631_ISPDlg::LayOutFileMode() {
    // The rolling code's controls, shown when a firmware's INI defines one, take the room their
    // texts need at the right of their line; the stage, shown while a session runs, keeps the rest.
    const QSize button = m_setRolling->sizeHint();
    const QRect line = m_setRolling->geometry();
    const int right = m_loadFile->geometry().right();
    m_setRolling->setGeometry(right - button.width(), line.center().y() - button.height() / 2,
                              button.width(), button.height());
    const QSize check = m_enableRolling->sizeHint();
    m_enableRolling->setGeometry(m_setRolling->geometry().left() - 8 - check.width(),
                                 line.center().y() - check.height() / 2, check.width(),
                                 check.height());
    QRect stage = m_stage->geometry();
    stage.setRight(std::min(stage.right(), m_enableRolling->geometry().left() - 6));
    m_stage->setGeometry(stage);
    QRect label = m_passwordLabel->geometry();
    label.setWidth(std::max(label.width(), m_passwordLabel->sizeHint().width()));
    m_passwordLabel->setGeometry(label);
    QRect box = m_password->geometry();
    box.moveLeft(std::max(box.left(), label.right() + 6));
    m_password->setGeometry(box);
    ShowLoadedFile();
}

void CKR8M631_ISPDlg::ShowLoadedFile() {
    const bool loaded = (m_uiState & kUiImageLoaded) != 0;
    const QString path = loaded ? QString::fromStdString(m_load.loadedPath) : QString();
    const QString line = loaded ? QString::fromStdString(m_fileChipName) + QStringLiteral(": ") +
                                      path.section(QLatin1Char('/'), -1)
                                : QString::fromUtf8(kNothingLoadedLine);
    m_title->SetWindowText(
        m_title->fontMetrics().elidedText(line, Qt::ElideMiddle, m_title->width()));
    m_title->setToolTip(path);
}

void CKR8M631_ISPDlg::paintEvent(QPaintEvent* event) {
    if (!m_bSkinned || m_bmpBackground.isNull()) {
        QDialog::paintEvent(event);
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));  // a borderless window needs an edge
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_bmpBackground);
}

// ---- small handlers ----

// Any free point of the window drags it, and the point pressed stays under the pointer. Both
// come from the event itself (the pointer on the screen, the point in the window); where the
// window manager has put the window and its frame is not asked: until the first move it may be
// reported without the frame, and a drag reckoned from it throws the window by that much. The
// platform's own move is used only where a window cannot place itself (Wayland): under X11 it
// threw the window by its own screen position on the first drag. It starts once the pointer
// has moved with the button held, never on the press itself: a window manager that is handed a
// move on a press that is released at once keeps the window following the pointer.
void CKR8M631_ISPDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    m_backgroundPressed = true;
    m_pressPosition = event->globalPosition().toPoint();
    m_dragOffset = event->position().toPoint();
}

void CKR8M631_ISPDlg::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0) {
        m_backgroundPressed = m_dragging = false;
        QDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (m_backgroundPressed &&
        (at - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        m_backgroundPressed = false;
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
            windowHandle() != nullptr && windowHandle()->startSystemMove()) {
            return;
        }
        m_dragging = true;
    }
    if (m_dragging) {
        // The window's own place, without its frame, so the frame's size does not count.
        setGeometry(QRect(at - m_dragOffset, size()));
    }
}

void CKR8M631_ISPDlg::mouseReleaseEvent(QMouseEvent* event) {
    m_backgroundPressed = m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CKR8M631_ISPDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window has no title bar; its menu offers what a system menu would.
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Close"), this, [this] { reject(); });
    // What explains a failure: every session's log lines, which the window does not show.
    menu.addAction(QString::fromUtf8(kOpenLogItem), this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_log->Path())));
    });
    if (const std::string records = RecordsLocationQuietly(); !records.empty()) {
        menu.addAction(QString::fromUtf8(kProductionReportItem), this,
                       [this, records] { SaveProductionReport(records); });
    }
    menu.addSeparator();
    menu.addAction(QString::fromUtf8(kAboutItem), this, [this] { OnSysCommand(kAboutCommand); });
    menu.exec(event->globalPos());
}

void CKR8M631_ISPDlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == kAboutCommand) {
        AboutBox about(this);
        about.exec();
    }
}

void CKR8M631_ISPDlg::ReleaseStartLock() {
    if (m_bStartLocked) {
        m_bStartLocked = false;
        SetStartEnabled(true);
    }
}

void CKR8M631_ISPDlg::OnCodeSecurity(int level) {
    m_load.codeSecurity = static_cast<uint8_t>(level);
}

void CKR8M631_ISPDlg::OnLoadFile() {
    if (m_chipList.exec() != QDialog::Accepted) {
        return;
    }
    m_fileChipName = m_chipList.PickedName().toStdString();
    ImageLoader loader(m_load, *this, *m_prompts);
    loader.LoadFileForChip(m_fileChipName);
    ShowLoadedFile();
}

void CKR8M631_ISPDlg::OnSetRollingCode() {
    if (!m_bPackageMode) {
        m_load.chipName = m_fileChipName;
    }
    m_load.chipIndex = FindChipRow(m_load.chipName.c_str());
    const int familyType = g_targetChips[m_load.chipIndex].familyType;
    if (familyType < 0 || familyType > 2) {
        return;
    }
    CRollingCodeDlg dialog(familyType, m_load.iniPath, *m_prompts, this);
    dialog.exec();
}

// ---- ImageLoadHost ----

bool CKR8M631_ISPDlg::CheckRollingDefinition(const ImageLoadState& state) {
    return dorvel::CheckRollingDefinition(state, *m_prompts);
}

void CKR8M631_ISPDlg::EnableRollingControls(bool enabled) {
    m_setRolling->setEnabled(enabled);
    m_enableRolling->setEnabled(enabled);
    // File mode shows them where the loaded firmware's INI defines a usable rolling code; a
    // package keeps its own look.
    if (!m_bPackageMode) {
        m_setRolling->setVisible(enabled);
        m_enableRolling->setVisible(enabled);
    }
}

void CKR8M631_ISPDlg::SetImageLoaded(bool loaded) {
    if (loaded) {
        m_uiState |= kUiImageLoaded;
    } else {
        m_uiState &= static_cast<uint8_t>(~kUiImageLoaded);
    }
    ApplyUiState();
}

void CKR8M631_ISPDlg::ShowPasswordBox(bool visible) {
    m_passwordLabel->setVisible(visible);
    m_password->setVisible(visible);
}

void CKR8M631_ISPDlg::EnableCodeSecurityButtons(bool enabled) {
    for (QRadioButton* cs : m_cs) {
        cs->setEnabled(enabled);
    }
}

void CKR8M631_ISPDlg::SetPasswordText(const std::string& text) {
    m_password->setText(QString::fromStdString(text));
}

void CKR8M631_ISPDlg::SetVidText(const std::string& text) {
    m_vid->setText(QString::fromStdString(text));
}

void CKR8M631_ISPDlg::SetPidText(const std::string& text) {
    m_pid->setText(QString::fromStdString(text));
}

// ---- closing ----

void CKR8M631_ISPDlg::done(int result) {
    if (m_bClosing) {
        return;
    }
    if (m_workerActive) {
        if (!ConfirmCloseDuringSession()) {
            if (m_pendingResult) {
                // The session ended while the question was open: show its outcome instead of
                // closing under it. The operator may have been about to answer with Enter; that
                // Enter lands on the window and must not start the next unit.
                const bool success = *m_pendingResult;
                m_pendingResult.reset();
                m_bEnterMuted = true;
                OnIspResult(success);
                Defer(kEnterMutedMs, [this] { m_bEnterMuted = false; });
            }
            return;
        }
        StopSessionAndWait();
    }
    m_bClosing = true;
    OnDestroy();
    QDialog::done(result);
}

void CKR8M631_ISPDlg::OnDestroy() {
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    m_settings.specialPids.clear();
    if (m_bPackageMode && !m_tempFolder.empty()) {
        CleanUpSettings(m_tempFolder);
    }
    m_bmpBackground = m_bmpStart = m_bmpStartHover = m_bmpStartDisabled = m_bmpExit =
        m_bmpExitHover = QImage();
    m_deviceMonitor.reset();
}

}  // namespace dorvel
