// Autorun dialog: re-reads the slots after every change.
#include "supervisor/shell/startup_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "supervisor/log/event_log.h"
#include "supervisor/state/supervisor_state.h"
#include "supervisor/supervision/supervisor.h"

namespace {

constexpr int kDialogColumns = 72;

// A slot's caption is a whole command line: cut in the middle to the dialog's width, whole in
// the tip, so that no saved line widens the dialog.
class SlotOption : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

    QSize sizeHint() const override { return {fontMetrics().averageCharWidth() * 12, QRadioButton::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int room = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this).width();
        option.text = fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, room - 4));
        painter.drawControl(QStyle::CE_RadioButton, option);
        const QString tip = option.text == text() ? QString() : text();
        if (toolTip() != tip)
            setToolTip(tip);
    }
};

}  // namespace

StartupDialog::StartupDialog(Supervisor& engine, RegistryStore& registry, Autorun& autostart, QString program,
                             QWidget* parent)
    : QDialog(parent), m_engine(engine), m_slots(registry, autostart), m_program(std::move(program)),
      m_problem(new QLabel(this))
{
    setObjectName(QStringLiteral("autorunDialog"));
    setWindowTitle(QStringLiteral("Startup"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Select slot to save autostart command. These commands will run on boot."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    for (int slot = 1; slot <= autorun::kSlots; ++slot) {
        auto* option = new SlotOption(this);
        option->setObjectName(QStringLiteral("slotOption%1").arg(slot));
        layout->addWidget(option);
        m_options[static_cast<size_t>(slot - 1)] = option;
    }
    auto* login = new QLabel(QStringLiteral("The desktop starts these commands when you log in (XDG autostart)."), this);
    login->setWordWrap(true);
    layout->addWidget(login);
    auto* advice = new QLabel(QStringLiteral("Please do not use this startup function, a better option is to use the TK "
                                             "Control program found in the installation examples on the tallowick "
                                             "website. Thanks."),
                              this);
    advice->setWordWrap(true);
    advice->setStyleSheet(QStringLiteral("font-weight: bold"));
    layout->addWidget(advice);
    m_problem->setObjectName(QStringLiteral("problemLabel"));
    m_problem->setWordWrap(true);
    m_problem->setVisible(false);
    layout->addWidget(m_problem);

    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    auto* clear = new QPushButton(QStringLiteral("Clear Slot"), this);
    clear->setObjectName(QStringLiteral("clearButton"));
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(clear);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &StartupDialog::saveSlot);
    connect(clear, &QPushButton::clicked, this, &StartupDialog::clearSlot);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    selectSlot(1);
    readSlots();
    fitHeight();
}

void StartupDialog::fitHeight()
{
    // One width; the height that the wrapped texts need at it.
    const int width = fontMetrics().averageCharWidth() * kDialogColumns;
    setFixedSize(width, std::max(layout()->totalHeightForWidth(width), layout()->totalMinimumSize().height()));
}

int StartupDialog::selectedSlot() const
{
    for (int slot = 1; slot <= autorun::kSlots; ++slot)
        if (m_options[static_cast<size_t>(slot - 1)]->isChecked())
            return slot;
    return 1;
}

void StartupDialog::selectSlot(int slot)
{
    m_options[static_cast<size_t>(std::clamp(slot, 1, autorun::kSlots) - 1)]->setChecked(true);
}

void StartupDialog::readSlots()
{
    const QStringList captions = m_slots.readSlots();
    for (int i = 0; i < autorun::kSlots; ++i)
        m_options[static_cast<size_t>(i)]->setText(captions.at(i));
}

void StartupDialog::saveSlot()
{
    const QString problem =
        m_slots.save(selectedSlot(), m_program, m_engine.instanceFolder(), m_engine.state().commandLine());
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    fitHeight();
    if (!problem.isEmpty())
        m_engine.log().append(QStringLiteral("AutoRun slot ") + autorun::slotName(selectedSlot())
                                + QStringLiteral(" not saved: ") + problem);
    readSlots();
}

void StartupDialog::clearSlot()
{
    m_slots.clear(selectedSlot());
    m_problem->setVisible(false);
    fitHeight();
    readSlots();
}
