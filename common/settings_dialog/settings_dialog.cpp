// Settings dialog: every control stores its setting the moment it changes; bad input is
// corrected in its box instead of being refused with a message.
#include "common/settings_dialog/settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/settings/number_text.h"
#include "common/settings/settings_file.h"
#include "platform/error_report.h"

namespace {

constexpr int kMaxCheckMs = 65000;
constexpr int kMinCheckMs = 1000;
constexpr int kHeldCheckMs = 5000;
constexpr int kMaxDelay = 30000;
constexpr int kMaxLoopCrashes = 100;
constexpr int kMaxQueryFails = 200;
constexpr int kStartupQueryFails = 40;
constexpr int kOverflow = 6;

// The leading number of a box's text; text without one reads 0.
double boxNumber(const QLineEdit* box)
{
    return parseLeadingNumber(box->text()).value_or(0);
}

QLineEdit* numberBox(const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setMaxLength(12);
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    box->setAlignment(Qt::AlignRight);
    return box;
}

QLineEdit* textBox(const char* name, QWidget* parent, bool secret = false)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    if (secret)
        box->setEchoMode(QLineEdit::Password);
    return box;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A caption with a box in the middle of it: "Restart delay [  ] Seconds (0 to disable)".
QHBoxLayout* sentence(const QString& before, QWidget* box, const QString& after, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    if (!before.isEmpty())
        row->addWidget(new QLabel(before, parent));
    row->addWidget(box);
    if (!after.isEmpty())
        row->addWidget(new QLabel(after, parent));
    row->addStretch(1);
    return row;
}

QGroupBox* frame(const QString& title, QWidget* page)
{
    auto* box = new QGroupBox(title, page);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    return box;
}

template <typename T>
bool fits(double value)
{
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

struct PriorityOption {
    const char* name;
    const char* caption;
    int code;
};
constexpr PriorityOption kPriorities[] = {
    {"Priority_Low", "Low", 1},
    {"Priority_BelowNormal", "Below Normal", 4},
    {"Priority_Normal", "Normal", 0},
    {"Priority_AboveNormal", "Above Normal", 5},
    {"Priority_High", "High", 2},
    {"Priority_Realtime", "Realtime (Careful)", 3},
};

}  // namespace

SettingsDialog::SettingsDialog(Mode mode, SettingsRecord& record, SettingsFile& file, ErrorReport& errors,
                               AffinityLink affinity, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_record(record), m_file(file), m_errors(errors), m_affinity(std::move(affinity))
{
    setObjectName(QStringLiteral("TallowickConfig"));
    setWindowTitle(QStringLiteral("Tallowick Config"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* outer = new QVBoxLayout(this);
    auto* middle = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    const char* pageNames[] = {"MenuSelect_General", "MenuSelectAffinity", "MenuSelectLinux",
                               "MenuSelectQueryChecks", "SelectMenuEmail", "MenuSelectAdvanced"};
    const char* pageCaptions[] = {"General", "Priority && Affinity", "Linux", "Query Checking", "Email", "Advanced"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(pageCaptions[i]), this);
        b->setObjectName(QLatin1String(pageNames[i]));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        connect(b, &QPushButton::clicked, this, [this, i] { showPage(static_cast<Page>(i)); });
        buttons->addWidget(b);
        m_pageButtons[static_cast<size_t>(i)] = b;
    }
    m_pageButtons[Advanced]->setVisible(false);
    m_pageButtons[Advanced]->setEnabled(false);
    buttons->addStretch(1);
    middle->addLayout(buttons);

    m_pages = new QStackedWidget(this);
    QWidget* pages[6];
    for (QWidget*& p : pages) {
        p = new QWidget(m_pages);
        m_pages->addWidget(p);
    }
    buildGeneralPage(pages[General]);
    buildAffinityPage(pages[Affinity]);
    buildLinuxPage(pages[Linux]);
    buildQueryPage(pages[QueryChecks]);
    buildEmailPage(pages[Email]);
    middle->addWidget(m_pages, 1);
    outer->addLayout(middle, 1);

    m_configFile = new QLabel(this);
    m_configFile->setObjectName(QStringLiteral("ConfigFile"));
    m_configFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_helpTips = new QLabel(this);
    m_helpTips->setObjectName(QStringLiteral("HelpTips"));
    outer->addWidget(m_configFile);
    outer->addWidget(m_helpTips);
    auto* bottom = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save to CFG file"), this);
    save->setObjectName(QStringLiteral("ButtonSave"));
    auto* cancel = new QPushButton(QStringLiteral("Exit without saving"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    bottom->addStretch(1);
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
    connect(save, &QPushButton::clicked, this, [this] {
        m_file.save();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (m_mode == Mode::ControlPanel) {
        // The panel neither shows nor edits lines 24 to 26.
        m_mailLogin->setVisible(false);
        m_affinityOnlyOnStart->setVisible(false);
        m_affinityOnlyOnStartLabel->setVisible(false);
    }

    load();
    connectHandlers();
}

void SettingsDialog::buildGeneralPage(QWidget* page)
{
    QGroupBox* box = frame(QStringLiteral("General"), page);
    auto* l = new QVBoxLayout(box);
    m_startMinimized = checkBox("CBStartTallowickMinMax", QStringLiteral("Start Tallowick minimized"), box);
    l->addWidget(m_startMinimized);
    m_windowMode = new QPushButton(box);
    m_windowMode->setObjectName(QStringLiteral("BTN_StartServerMinMax"));
    m_windowMode->setMinimumWidth(m_windowMode->fontMetrics().horizontalAdvance(QStringLiteral("Minimized")) + 24);
    l->addLayout(sentence(QStringLiteral("Start Server"), m_windowMode, QString(), box));
    m_writeLog = checkBox("CBWriteLogFile", QStringLiteral("Write Logfile (Tallowick.log)"), box);
    l->addWidget(m_writeLog);
    m_extraChecks = checkBox("ExtraChecks",
                             QStringLiteral("Disable Extra Checking (tick if server is running but keeps restarting)"), box);
    l->addWidget(m_extraChecks);

    m_loopCrashes = numberBox("LoopCrashes", box);
    m_loopMins = numberBox("LoopMins", box);
    auto* loop = new QHBoxLayout;
    loop->addWidget(new QLabel(QStringLiteral("Disable restarting after"), box));
    loop->addWidget(m_loopCrashes);
    loop->addWidget(new QLabel(QStringLiteral("crashes in"), box));
    loop->addWidget(m_loopMins);
    loop->addWidget(new QLabel(QStringLiteral("Mins (0 to disable)"), box));
    loop->addStretch(1);
    l->addLayout(loop);

    m_startupDelay = numberBox("StartupDelay", box);
    l->addLayout(sentence(QStringLiteral("On tallowick startup, wait"), m_startupDelay,
                          QStringLiteral("seconds before starting server."), box));
    m_restartMins = numberBox("RestartMins", box);
    l->addLayout(sentence(QStringLiteral("Force restart of program every"), m_restartMins,
                          QStringLiteral("mins (0 to disable)"), box));
    m_restartDelay = numberBox("RestartDelay", box);
    l->addLayout(sentence(QStringLiteral("Restart delay"), m_restartDelay, QStringLiteral("Seconds (0 to disable)"), box));
    m_checkServerTmr = numberBox("CheckServerTmr", box);
    l->addLayout(sentence(QStringLiteral("Check server is running every"), m_checkServerTmr,
                          QStringLiteral("Seconds  (Max 65)"), box));
    l->addStretch(1);
}

void SettingsDialog::buildAffinityPage(QWidget* page)
{
    QGroupBox* box = frame(QStringLiteral("Server Priority and CPU Affinity"), page);
    auto* l = new QVBoxLayout(box);
    auto* heading = new QLabel(QStringLiteral("Server Priority"), box);
    heading->setStyleSheet(QStringLiteral("font-weight: bold"));
    l->addWidget(heading);
    m_priority = new QButtonGroup(box);
    auto* grid = new QGridLayout;
    int i = 0;
    for (const PriorityOption& p : kPriorities) {
        auto* option = new QRadioButton(QString::fromLatin1(p.caption), box);
        option->setObjectName(QLatin1String(p.name));
        m_priority->addButton(option, p.code);
        grid->addWidget(option, i / 3, i % 3);
        ++i;
    }
    l->addLayout(grid);
    m_softStart = checkBox("SoftStart",
                           QStringLiteral("Disable Softstart (starts process at low priority then switches to above "
                                          "setting. Used to reduce cpu hogging on startup)"),
                           box);
    m_softStart->setStyleSheet(QStringLiteral("QCheckBox { }"));
    l->addWidget(m_softStart);

    auto* cpuHeading = new QLabel(QStringLiteral("CPU Affinity"), box);
    cpuHeading->setStyleSheet(QStringLiteral("font-weight: bold"));
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(cpuHeading);
    headingRow->addWidget(new QLabel(QStringLiteral("- Ensure server is running to set/change."), box));
    headingRow->addStretch(1);
    l->addLayout(headingRow);
    auto* cpus = new QGridLayout;
    cpus->setHorizontalSpacing(2);
    for (int n = 1; n <= kCpus; ++n) {
        auto* cpu = new QCheckBox(box);
        cpu->setObjectName(QStringLiteral("Cpu%1").arg(n));
        cpu->setToolTip(QString::number(n));
        const int row = (n - 1) / 10;
        cpus->addWidget(cpu, row, 1 + (n - 1) % 10);
        m_cpu[static_cast<size_t>(n - 1)] = cpu;
    }
    cpus->addWidget(new QLabel(QStringLiteral("1"), box), 0, 0, Qt::AlignRight);
    cpus->addWidget(new QLabel(QStringLiteral("10"), box), 0, 11);
    cpus->addWidget(new QLabel(QStringLiteral("11"), box), 1, 0, Qt::AlignRight);
    cpus->addWidget(new QLabel(QStringLiteral("20"), box), 1, 11);
    cpus->setColumnStretch(12, 1);
    l->addLayout(cpus);
    m_cpuAll = checkBox("CpuALL", QStringLiteral("Run on All Cpus"), box);
    l->addWidget(m_cpuAll);
    m_affinityOnlyOnStart = checkBox("CpuAffinityOnlyOnStart", QString(), box);
    m_affinityOnlyOnStartLabel = new QLabel(QStringLiteral("Start the server on selected CPU then swap to ALL CPU's"), box);
    auto* onlyOnStart = new QHBoxLayout;
    onlyOnStart->addWidget(m_affinityOnlyOnStart);
    onlyOnStart->addWidget(m_affinityOnlyOnStartLabel, 1);
    l->addLayout(onlyOnStart);
    l->addStretch(1);
}

void SettingsDialog::buildLinuxPage(QWidget* page)
{
    QGroupBox* box = frame(QStringLiteral("Linux"), page);
    auto* l = new QVBoxLayout(box);
    l->addWidget(note(QStringLiteral("Linux Control (LX: commands) in testing"), box));
    l->addWidget(note(QStringLiteral("Ensure user has access to start the command/server"), box));
    auto* grid = new QGridLayout;
    m_lxServerIp = textBox("LXServerIP", box);
    m_telnetUser = textBox("TelnetUsername", box);
    m_telnetPassword = textBox("Telnetpassword", box, true);
    grid->addWidget(new QLabel(QStringLiteral("Linux Server IP adress (telnet)"), box), 0, 0);
    grid->addWidget(m_lxServerIp, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Username"), box), 1, 0);
    grid->addWidget(m_telnetUser, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password"), box), 2, 0);
    grid->addWidget(m_telnetPassword, 2, 1);
    l->addLayout(grid);
    l->addStretch(1);
}

void SettingsDialog::buildQueryPage(QWidget* page)
{
    QGroupBox* box = frame(QStringLiteral("Query checks, Private/public and maxplayer enforcement."), page);
    auto* l = new QVBoxLayout(box);
    m_queryDisable =
        checkBox("QueryDisable", QStringLiteral("Disable Query checking if no reponse received when server starts"), box);
    l->addWidget(m_queryDisable);
    m_allowPublic = checkBox("AllowPublicServers", QStringLiteral("Allow public servers"), box);
    l->addWidget(m_allowPublic);
    m_maxClients = numberBox("MaxClients", box);
    l->addLayout(sentence(QStringLiteral("Allow a max of"), m_maxClients, QStringLiteral("clients"), box));
    m_maxQueryFails = numberBox("MaxQueryFails", box);
    l->addLayout(sentence(QStringLiteral("Allow"), m_maxQueryFails,
                          QStringLiteral("continuous query fails before restarting server"), box));
    l->addWidget(new QLabel(QStringLiteral("Server will be restarted after:"), box));
    m_qFailTimeStartup = numberBox("Info_QFailTimeStartup", box);
    m_qFailTimeStartup->setReadOnly(true);
    l->addLayout(sentence(QString(), m_qFailTimeStartup,
                          QStringLiteral("Seconds of continuous query failure during startup"), box));
    m_qFailTime = numberBox("Info_QFailTime", box);
    m_qFailTime->setReadOnly(true);
    l->addLayout(sentence(QString(), m_qFailTime, QStringLiteral("Seconds of continuous query failure."), box));
    l->addWidget(new QLabel(QStringLiteral("or violations in above public/private/max client settings."), box));
    l->addStretch(1);
}

void SettingsDialog::buildEmailPage(QWidget* page)
{
    QGroupBox* box = frame(QStringLiteral("Email Settings"), page);
    auto* l = new QVBoxLayout(box);
    auto* grid = new QGridLayout;
    m_smtpServer = textBox("SMTPServer", box);
    m_emailAddress = textBox("EmailAddress", box);
    grid->addWidget(new QLabel(QStringLiteral("SMTP Server:"), box), 0, 0);
    grid->addWidget(m_smtpServer, 0, 1);
    grid->addWidget(note(QStringLiteral("Leave server field blank to disable email crash/restart notification."), box),
                    1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Send email to:"), box), 2, 0);
    grid->addWidget(m_emailAddress, 2, 1);
    l->addLayout(grid);
    m_emailLog = checkBox("EmailLog", QStringLiteral("Also email latest entries from tallowick log with crash notification"),
                          box);
    l->addWidget(m_emailLog);
    m_mailLogin = new QWidget(box);
    auto* login = new QGridLayout(m_mailLogin);
    login->setContentsMargins(0, 0, 0, 0);
    m_emailUser = textBox("EmailUserName", m_mailLogin);
    m_emailPassword = textBox("EmailPassword", m_mailLogin, true);
    login->addWidget(new QLabel(QStringLiteral("If SMTP server requires user/pass:-"), m_mailLogin), 0, 0, 1, 2);
    login->addWidget(new QLabel(QStringLiteral("User Name:"), m_mailLogin), 1, 0);
    login->addWidget(m_emailUser, 1, 1);
    login->addWidget(new QLabel(QStringLiteral("Password:"), m_mailLogin), 2, 0);
    login->addWidget(m_emailPassword, 2, 1);
    l->addWidget(m_mailLogin);
    l->addStretch(1);
}

void SettingsDialog::load()
{
    // Filling the boxes changes nothing: the handlers are connected afterwards, so opening the
    // dialog neither rewrites a value nor empties the loop-crash list.
    if (m_mode == Mode::ControlPanel)
        m_file.load();
    const SettingsRecord& r = m_record;
    m_configFile->setText(m_file.loadedFileText());
    m_startMinimized->setChecked(r.startMinimized != 0);
    SetMinMaxText();
    m_writeLog->setChecked(r.writeLogFile != 0);
    m_queryDisable->setChecked(r.queryDisabled != 0);
    m_allowPublic->setChecked(r.allowPublicServers != 0);
    m_maxClients->setText(numberText(r.maxClients));
    m_restartMins->setText(numberText(r.restartMins));
    m_restartDelay->setText(numberText(r.restartDelay));
    m_lxServerIp->setText(r.linuxHost);
    m_telnetPassword->setText(r.telnetPassword);
    m_telnetUser->setText(r.telnetUser);

    m_priority->setExclusive(false);
    for (QAbstractButton* b : m_priority->buttons())
        b->setChecked(m_priority->id(b) == r.priority);
    m_priority->setExclusive(true);

    m_maxQueryFails->setText(numberText(r.maxQueryFails));
    m_checkServerTmr->setText(numberText(r.checkIntervalMs / 1000.0));
    m_extraChecks->setChecked(r.frozenCheckOff != 0);
    m_smtpServer->setText(r.smtpServer);
    m_emailAddress->setText(r.emailAddress);
    m_emailUser->setText(r.emailUser);
    m_emailPassword->setText(r.emailPassword);
    m_loopMins->setText(numberText(r.loopMins));
    m_loopCrashes->setText(numberText(r.loopCrashes));

    m_affinityGuard = true;
    UpdateCPUs();
    m_affinityGuard = false;

    m_startupDelay->setText(numberText(r.startupDelay));
    m_softStart->setChecked(r.softStartOff != 0);
    m_affinityOnlyOnStart->setChecked(r.cpuAffinityOnlyOnStart != 0);
    m_emailLog->setChecked(r.emailLog != 0);
    updateQueryFailTimes();

    showPage(General);
    // Priority and affinity act on a running server: reachable once the supervisor has started one.
    m_pageButtons[Affinity]->setEnabled(m_affinity.systemMask && m_affinity.systemMask() != 0);
}

void SettingsDialog::connectHandlers()
{
    const auto bindBox = [this](QCheckBox* box, auto field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { m_record.*field = on ? 1 : 0; });
    };
    bindBox(m_startMinimized, &SettingsRecord::startMinimized);
    bindBox(m_writeLog, &SettingsRecord::writeLogFile);
    bindBox(m_extraChecks, &SettingsRecord::frozenCheckOff);
    bindBox(m_softStart, &SettingsRecord::softStartOff);
    bindBox(m_affinityOnlyOnStart, &SettingsRecord::cpuAffinityOnlyOnStart);
    bindBox(m_queryDisable, &SettingsRecord::queryDisabled);
    bindBox(m_allowPublic, &SettingsRecord::allowPublicServers);
    bindBox(m_emailLog, &SettingsRecord::emailLog);

    const auto bindText = [this](QLineEdit* box, QString SettingsRecord::*field) {
        connect(box, &QLineEdit::textChanged, this, [this, field](const QString& text) { m_record.*field = text; });
    };
    bindText(m_lxServerIp, &SettingsRecord::linuxHost);
    bindText(m_telnetUser, &SettingsRecord::telnetUser);
    bindText(m_telnetPassword, &SettingsRecord::telnetPassword);
    bindText(m_smtpServer, &SettingsRecord::smtpServer);
    bindText(m_emailAddress, &SettingsRecord::emailAddress);
    bindText(m_emailUser, &SettingsRecord::emailUser);
    bindText(m_emailPassword, &SettingsRecord::emailPassword);

    connect(m_checkServerTmr, &QLineEdit::textChanged, this, &SettingsDialog::CheckServerTmr_Change);
    connect(m_restartDelay, &QLineEdit::textChanged, this, &SettingsDialog::RestartDelay_Change);
    connect(m_startupDelay, &QLineEdit::textChanged, this, &SettingsDialog::StartupDelay_Change);
    connect(m_restartMins, &QLineEdit::textChanged, this, &SettingsDialog::RestartMins_Change);
    connect(m_loopCrashes, &QLineEdit::textChanged, this, &SettingsDialog::LoopCrashes_Change);
    connect(m_loopMins, &QLineEdit::textChanged, this, &SettingsDialog::LoopMins_Change);
    connect(m_maxClients, &QLineEdit::textChanged, this, &SettingsDialog::MaxClients_Change);
    connect(m_maxQueryFails, &QLineEdit::textChanged, this, &SettingsDialog::MaxQueryFails_Change);

    connect(m_priority, &QButtonGroup::idClicked, this, [this](int code) { m_record.priority = code; });
    connect(m_windowMode, &QPushButton::clicked, this, [this] {
        const int next = m_record.serverWindowMode + 1;
        m_record.serverWindowMode = static_cast<uint8_t>(next > 2 ? 0 : next);
        SetMinMaxText();
    });
    for (int n = 1; n <= kCpus; ++n)
        connect(m_cpu[static_cast<size_t>(n - 1)], &QCheckBox::toggled, this, [this, n] { cpuClicked(n); });
    connect(m_cpuAll, &QCheckBox::toggled, this, &SettingsDialog::CpuALL_Click);
}

void SettingsDialog::showPage(Page page)
{
    m_page = page;
    if (page == Advanced) {
        m_pages->setVisible(false);
        return;
    }
    m_pages->setVisible(true);
    m_pages->setCurrentIndex(page);
    m_pageButtons[static_cast<size_t>(page)]->setChecked(true);
}

void SettingsDialog::SetMinMaxText()
{
    switch (m_record.serverWindowMode) {
    case 0: m_windowMode->setText(QStringLiteral("Normal")); break;
    case 1: m_windowMode->setText(QStringLiteral("Minimized")); break;
    case 2: m_windowMode->setText(QStringLiteral("Hidden")); break;
    default: break;
    }
}

void SettingsDialog::UpdateCPUs()
{
    const quint32 system = m_affinity.systemMask ? m_affinity.systemMask() : 0;
    const quint32 process = m_affinity.processMask ? m_affinity.processMask() : 0;
    for (int n = 1; n <= kCpus; ++n) {
        const quint32 bit = 1u << (n - 1);
        QCheckBox* box = m_cpu[static_cast<size_t>(n - 1)];
        box->setEnabled((system & bit) != 0 && m_record.cpuAffinity > 0);
        if (box->isEnabled())
            box->setChecked((process & bit) != 0);
    }
    m_cpuAll->setChecked(m_record.cpuAffinity == 0);
}

void SettingsDialog::cpuClicked(int n)
{
    if (m_affinityGuard)
        return;
    m_affinityGuard = true;
    const qint32 bit = static_cast<qint32>(1u << (n - 1));
    if (m_cpu[static_cast<size_t>(n - 1)]->isChecked())
        m_record.cpuAffinity |= bit;
    else
        m_record.cpuAffinity ^= bit;
    if (m_affinity.applyAffinity)
        m_affinity.applyAffinity();
    UpdateCPUs();
    m_affinityGuard = false;
}

void SettingsDialog::CpuALL_Click()
{
    if (m_affinityGuard)
        return;
    m_affinityGuard = true;
    if (m_cpuAll->isChecked())
        m_record.cpuAffinity = 0;
    else
        m_record.cpuAffinity = static_cast<qint32>(m_affinity.systemMask ? m_affinity.systemMask() : 0);
    if (m_affinity.applyAffinity)
        m_affinity.applyAffinity();
    UpdateCPUs();
    m_affinityGuard = false;
}

void SettingsDialog::updateQueryFailTimes()
{
    const double seconds = m_record.checkIntervalMs / 1000.0;
    const QString failTime = numberText(seconds * m_record.maxQueryFails);
    m_qFailTime->setText(failTime);
    m_qFailTimeStartup->setText(m_record.maxQueryFails >= kStartupQueryFails ? failTime
                                                                             : numberText(seconds * kStartupQueryFails));
}

void SettingsDialog::CheckServerTmr_Change()
{
    const double ms = boxNumber(m_checkServerTmr) * 1000.0;
    if (ms > kMaxCheckMs) {
        m_checkServerTmr->setText(QStringLiteral("65"));
        return;
    }
    // An interval under a second would have the watchdog spin; such a value is held at the
    // default while the box keeps what was typed (on the way from "1" to "10", say).
    m_record.checkIntervalMs = ms < kMinCheckMs ? kHeldCheckMs : static_cast<qint32>(roundHalfEven(ms));
    updateQueryFailTimes();
}

void SettingsDialog::RestartDelay_Change()
{
    const double n = boxNumber(m_restartDelay);
    if (n > kMaxDelay || n < 0) {
        m_restartDelay->setText(QStringLiteral("0"));
        return;
    }
    m_record.restartDelay = static_cast<qint16>(roundHalfEven(n));
}

void SettingsDialog::StartupDelay_Change()
{
    const double n = boxNumber(m_startupDelay);
    if (n > kMaxDelay || n < 0) {
        m_startupDelay->setText(QStringLiteral("0"));
        return;
    }
    m_record.startupDelay = static_cast<qint16>(roundHalfEven(n));
}

void SettingsDialog::RestartMins_Change()
{
    const double n = roundHalfEven(boxNumber(m_restartMins));
    if (n * 1000.0 > std::numeric_limits<qint32>::max() || !fits<qint32>(n)) {
        m_restartMins->setText(numberText(m_record.restartMins));
        return;
    }
    m_record.restartMins = static_cast<qint32>(n);
}

void SettingsDialog::LoopCrashes_Change()
{
    // Held at 100 while the box keeps what was typed; a negative count means the rule is off.
    const double n = roundHalfEven(boxNumber(m_loopCrashes));
    m_record.loopCrashes = static_cast<qint16>(std::clamp(n, 0.0, static_cast<double>(kMaxLoopCrashes)));
    if (m_record.loopCrashes > 0 && m_file.loopCrashesChanged)
        m_file.loopCrashesChanged(m_record.loopCrashes + 1);
}

void SettingsDialog::LoopMins_Change()
{
    const double n = roundHalfEven(boxNumber(m_loopMins));
    m_record.loopMins = static_cast<qint16>(std::clamp(n, 0.0, static_cast<double>(std::numeric_limits<qint16>::max())));
}

void SettingsDialog::MaxClients_Change()
{
    const double n = roundHalfEven(boxNumber(m_maxClients));
    if (!fits<quint8>(n)) {
        m_errors.report(QStringLiteral("Max clients must be a number from 0 to 255"));
        return;
    }
    m_record.maxClients = static_cast<quint8>(n);
}

void SettingsDialog::MaxQueryFails_Change()
{
    const double n = boxNumber(m_maxQueryFails);
    if (!(n > 0)) {
        m_maxQueryFails->setText(QStringLiteral("1"));
        return;
    }
    if (n > kMaxQueryFails) {
        m_maxQueryFails->setText(QStringLiteral("200"));
        return;
    }
    m_record.maxQueryFails = static_cast<quint8>(std::max(1.0, roundHalfEven(n)));
    updateQueryFailTimes();
}
