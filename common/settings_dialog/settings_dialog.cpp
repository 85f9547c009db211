// Settings dialog: each control stores its setting as it changes; bad input is corrected in its box.
#include "common/settings_dialog/settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

// The leading number of a box's text; text without one reads 0.
double boxNumber(const QLineEdit* box)
{
    return parseLeadingNumber(box->text()).value_or(0);
}

template <typename T>
bool fits(double value)
{
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

}  // namespace

SettingsDialog::SettingsDialog(Mode mode, SettingsRecord& record, SettingsFile& file, ErrorReport& errors,
                               AffinityLink affinity, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_record(record), m_file(file), m_errors(errors), m_affinity(std::move(affinity))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Tallowick Config"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* outer = new QVBoxLayout(this);
    auto* middle = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    const char* pageNames[] = {"generalPageButton", "affinityPageButton", "linuxPageButton",
                               "queryPageButton",   "emailPageButton",    "advancedPageButton"};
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

    m_loadedFileLabel = new QLabel(this);
    m_loadedFileLabel->setObjectName(QStringLiteral("loadedFileLabel"));
    m_loadedFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    outer->addWidget(m_loadedFileLabel);
    outer->addWidget(m_hintLabel);
    auto* bottom = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save to CFG file"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    auto* cancel = new QPushButton(QStringLiteral("Exit without saving"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    bottom->addStretch(1);
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
    connect(save, &QPushButton::clicked, this, &SettingsDialog::saveAndClose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (m_mode == Mode::ControlPanel) {
        // The panel neither shows nor edits lines 24 to 26.
        m_mailLogin->setVisible(false);
        m_affinityOnlyOnStart->setVisible(false);
        m_affinityOnlyOnStartLabel->setVisible(false);
    }

    fillControls();
    bindControls();
}

void SettingsDialog::saveAndClose()
{
    m_file.save();
    accept();
}

void SettingsDialog::fillControls()
{
    // Filling the boxes changes nothing: the handlers are connected afterwards, so opening the
    // dialog neither rewrites a value nor empties the loop-crash list.
    if (m_mode == Mode::ControlPanel)
        m_file.load();
    const SettingsRecord& r = m_record;
    m_loadedFileLabel->setText(m_file.loadedFileText());
    m_startMinimized->setChecked(r.startMinimized != 0);
    showWindowModeCaption();
    m_writeLogFile->setChecked(r.writeLogFile != 0);
    m_queryDisabled->setChecked(r.queryDisabled != 0);
    m_allowPublicServers->setChecked(r.allowPublicServers != 0);
    m_maxClients->setText(numberText(r.maxClients));
    m_restartMinutes->setText(numberText(r.restartMins));
    m_restartDelay->setText(numberText(r.restartDelay));
    m_linuxHost->setText(r.linuxHost);
    m_telnetPassword->setText(r.telnetPassword);
    m_telnetUser->setText(r.telnetUser);

    m_priorityGroup->setExclusive(false);
    for (QAbstractButton* b : m_priorityGroup->buttons())
        b->setChecked(m_priorityGroup->id(b) == r.priority);
    m_priorityGroup->setExclusive(true);

    m_maxQueryFails->setText(numberText(r.maxQueryFails));
    m_checkInterval->setText(numberText(r.checkIntervalMs / 1000.0));
    m_frozenCheckOff->setChecked(r.frozenCheckOff != 0);
    m_smtpServer->setText(r.smtpServer);
    m_emailAddress->setText(r.emailAddress);
    m_emailUser->setText(r.emailUser);
    m_emailPassword->setText(r.emailPassword);
    m_loopMinutes->setText(numberText(r.loopMins));
    m_loopCrashes->setText(numberText(r.loopCrashes));

    m_refreshingCpus = true;
    refreshCpuBoxes();
    m_refreshingCpus = false;

    m_startupDelay->setText(numberText(r.startupDelay));
    m_softStartOff->setChecked(r.softStartOff != 0);
    m_affinityOnlyOnStart->setChecked(r.cpuAffinityOnlyOnStart != 0);
    m_emailLog->setChecked(r.emailLog != 0);
    updateQueryFailTimes();

    showPage(General);
    // Priority and affinity act on a running server: reachable once the supervisor has started one.
    m_pageButtons[Affinity]->setEnabled(m_affinity.systemMask && m_affinity.systemMask() != 0);
}

void SettingsDialog::bindControls()
{
    const auto bindBox = [this](QCheckBox* box, auto field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { m_record.*field = on ? 1 : 0; });
    };
    bindBox(m_startMinimized, &SettingsRecord::startMinimized);
    bindBox(m_writeLogFile, &SettingsRecord::writeLogFile);
    bindBox(m_frozenCheckOff, &SettingsRecord::frozenCheckOff);
    bindBox(m_softStartOff, &SettingsRecord::softStartOff);
    bindBox(m_affinityOnlyOnStart, &SettingsRecord::cpuAffinityOnlyOnStart);
    bindBox(m_queryDisabled, &SettingsRecord::queryDisabled);
    bindBox(m_allowPublicServers, &SettingsRecord::allowPublicServers);
    bindBox(m_emailLog, &SettingsRecord::emailLog);

    const auto bindText = [this](QLineEdit* box, QString SettingsRecord::*field) {
        connect(box, &QLineEdit::textChanged, this, [this, field](const QString& text) { m_record.*field = text; });
    };
    bindText(m_linuxHost, &SettingsRecord::linuxHost);
    bindText(m_telnetUser, &SettingsRecord::telnetUser);
    bindText(m_telnetPassword, &SettingsRecord::telnetPassword);
    bindText(m_smtpServer, &SettingsRecord::smtpServer);
    bindText(m_emailAddress, &SettingsRecord::emailAddress);
    bindText(m_emailUser, &SettingsRecord::emailUser);
    bindText(m_emailPassword, &SettingsRecord::emailPassword);

    connect(m_checkInterval, &QLineEdit::textChanged, this, &SettingsDialog::onCheckIntervalEdited);
    connect(m_restartDelay, &QLineEdit::textChanged, this, &SettingsDialog::onRestartDelayEdited);
    connect(m_startupDelay, &QLineEdit::textChanged, this, &SettingsDialog::onStartupDelayEdited);
    connect(m_restartMinutes, &QLineEdit::textChanged, this, &SettingsDialog::onRestartMinutesEdited);
    connect(m_loopCrashes, &QLineEdit::textChanged, this, &SettingsDialog::onLoopCrashesEdited);
    connect(m_loopMinutes, &QLineEdit::textChanged, this, &SettingsDialog::onLoopMinutesEdited);
    connect(m_maxClients, &QLineEdit::textChanged, this, &SettingsDialog::onMaxClientsEdited);
    connect(m_maxQueryFails, &QLineEdit::textChanged, this, &SettingsDialog::onMaxQueryFailsEdited);

    connect(m_priorityGroup, &QButtonGroup::idClicked, this, [this](int code) { m_record.priority = code; });
    connect(m_windowModeButton, &QPushButton::clicked, this, &SettingsDialog::cycleWindowMode);
    for (int n = 1; n <= kCpus; ++n)
        connect(m_cpuBoxes[static_cast<size_t>(n - 1)], &QCheckBox::toggled, this, [this, n] { onCpuToggled(n); });
    connect(m_allCpus, &QCheckBox::toggled, this, &SettingsDialog::onAllCpusToggled);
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

void SettingsDialog::showWindowModeCaption()
{
    switch (m_record.serverWindowMode) {
    case 0: m_windowModeButton->setText(QStringLiteral("Normal")); break;
    case 1: m_windowModeButton->setText(QStringLiteral("Minimized")); break;
    case 2: m_windowModeButton->setText(QStringLiteral("Hidden")); break;
    default: break;
    }
}

void SettingsDialog::cycleWindowMode()
{
    const int next = m_record.serverWindowMode + 1;
    m_record.serverWindowMode = static_cast<uint8_t>(next > 2 ? 0 : next);
    showWindowModeCaption();
}

void SettingsDialog::refreshCpuBoxes()
{
    const quint32 system = m_affinity.systemMask ? m_affinity.systemMask() : 0;
    const quint32 process = m_affinity.processMask ? m_affinity.processMask() : 0;
    for (int n = 1; n <= kCpus; ++n) {
        const quint32 bit = 1u << (n - 1);
        QCheckBox* box = m_cpuBoxes[static_cast<size_t>(n - 1)];
        box->setEnabled((system & bit) != 0 && m_record.cpuAffinity > 0);
        if (box->isEnabled())
            box->setChecked((process & bit) != 0);
    }
    m_allCpus->setChecked(m_record.cpuAffinity == 0);
}

void SettingsDialog::onCpuToggled(int n)
{
    if (m_refreshingCpus)
        return;
    m_refreshingCpus = true;
    const qint32 bit = static_cast<qint32>(1u << (n - 1));
    if (m_cpuBoxes[static_cast<size_t>(n - 1)]->isChecked())
        m_record.cpuAffinity |= bit;
    else
        m_record.cpuAffinity ^= bit;
    if (m_affinity.applyAffinity)
        m_affinity.applyAffinity();
    refreshCpuBoxes();
    m_refreshingCpus = false;
}

void SettingsDialog::onAllCpusToggled()
{
    if (m_refreshingCpus)
        return;
    m_refreshingCpus = true;
    if (m_allCpus->isChecked())
        m_record.cpuAffinity = 0;
    else
        m_record.cpuAffinity = static_cast<qint32>(m_affinity.systemMask ? m_affinity.systemMask() : 0);
    if (m_affinity.applyAffinity)
        m_affinity.applyAffinity();
    refreshCpuBoxes();
    m_refreshingCpus = false;
}

void SettingsDialog::updateQueryFailTimes()
{
    const double seconds = m_record.checkIntervalMs / 1000.0;
    const QString failTime = numberText(seconds * m_record.maxQueryFails);
    m_queryFailTime->setText(failTime);
    m_startupQueryFailTime->setText(m_record.maxQueryFails >= kStartupQueryFails ? failTime
                                                                             : numberText(seconds * kStartupQueryFails));
}

void SettingsDialog::onCheckIntervalEdited()
{
    const double ms = boxNumber(m_checkInterval) * 1000.0;
    if (ms > kMaxCheckMs) {
        m_checkInterval->setText(QStringLiteral("65"));
        return;
    }
    // An interval under a second would have the watchdog spin; such a value is held at the
    // default while the box keeps what was typed (on the way from "1" to "10", say).
    m_record.checkIntervalMs = ms < kMinCheckMs ? kHeldCheckMs : static_cast<qint32>(roundHalfEven(ms));
    updateQueryFailTimes();
}

void SettingsDialog::onRestartDelayEdited()
{
    const double n = boxNumber(m_restartDelay);
    if (n > kMaxDelay || n < 0) {
        m_restartDelay->setText(QStringLiteral("0"));
        return;
    }
    m_record.restartDelay = static_cast<qint16>(roundHalfEven(n));
}

void SettingsDialog::onStartupDelayEdited()
{
    const double n = boxNumber(m_startupDelay);
    if (n > kMaxDelay || n < 0) {
        m_startupDelay->setText(QStringLiteral("0"));
        return;
    }
    m_record.startupDelay = static_cast<qint16>(roundHalfEven(n));
}

void SettingsDialog::onRestartMinutesEdited()
{
    const double n = roundHalfEven(boxNumber(m_restartMinutes));
    if (n * 1000.0 > std::numeric_limits<qint32>::max() || !fits<qint32>(n)) {
        m_restartMinutes->setText(numberText(m_record.restartMins));
        return;
    }
    m_record.restartMins = static_cast<qint32>(n);
}

void SettingsDialog::onLoopCrashesEdited()
{
    // Held at 100 while the box keeps what was typed; a negative count means the rule is off.
    const double n = roundHalfEven(boxNumber(m_loopCrashes));
    m_record.loopCrashes = static_cast<qint16>(std::clamp(n, 0.0, static_cast<double>(kMaxLoopCrashes)));
    if (m_record.loopCrashes > 0 && m_file.loopCrashesChanged)
        m_file.loopCrashesChanged(m_record.loopCrashes + 1);
}

void SettingsDialog::onLoopMinutesEdited()
{
    const double n = roundHalfEven(boxNumber(m_loopMinutes));
    m_record.loopMins = static_cast<qint16>(std::clamp(n, 0.0, static_cast<double>(std::numeric_limits<qint16>::max())));
}

void SettingsDialog::onMaxClientsEdited()
{
    const double n = roundHalfEven(boxNumber(m_maxClients));
    if (!fits<quint8>(n)) {
        m_errors.report(QStringLiteral("Max clients must be a number from 0 to 255"));
        return;
    }
    m_record.maxClients = static_cast<quint8>(n);
}

void SettingsDialog::onMaxQueryFailsEdited()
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
