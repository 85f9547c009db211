// Main window.
#include "supervisor/shell/main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "supervisor/supervision/supervisor.h"

MainWindow::MainWindow(Supervisor& engine, QWidget* parent)
    : QMainWindow(parent),
      m_engine(engine),
      m_label3(new QLabel(this)),
      m_text1(new QLineEdit(this)),
      m_command3(new QPushButton(this)),
      m_miniLog(new QPlainTextEdit(this)),
      m_dirTallowick(new QLabel(this)),
      m_dirConfig(new QLabel(this)),
      m_dirServer(new QLabel(this))
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    top->addWidget(m_label3, 1);
    top->addWidget(m_command3);
    layout->addLayout(top);
    layout->addWidget(m_text1);
    auto* query = new QHBoxLayout;
    for (QLabel*& label : m_queryLabels) {
        label = new QLabel(this);
        query->addWidget(label);
    }
    query->addStretch(1);
    layout->addLayout(query);
    m_miniLog->setReadOnly(true);
    m_miniLog->setFont(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
    m_miniLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_miniLog, 1);
    for (QLabel* label : {m_dirTallowick, m_dirConfig, m_dirServer}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    setCentralWidget(central);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setMinimumWidth(360);

    connect(&engine.state(), &SupervisorState::changed, this, &MainWindow::render);
    connect(&engine.log(), &EventLog::logged, this, &MainWindow::render);
    connect(m_text1, &QLineEdit::textEdited, this, [this](const QString& text) { m_engine.state().setText1(text); });
    connect(m_command3, &QPushButton::clicked, this, &MainWindow::toggleExpanded);
    connect(&engine, &Supervisor::showWindowWanted, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    });
    connect(&engine, &Supervisor::programEnded, this, [this] {
        m_ending = true;
        close();
    });
    render();
}

void MainWindow::render()
{
    const SupervisorState& s = m_engine.state();
    setWindowTitle(s.caption());
    m_label3->setText(s.Label3());
    if (m_text1->text() != s.Text1())
        m_text1->setText(s.Text1());
    m_command3->setText(s.Command3());
    const QString query[] = {s.udpcheck(), s.QueryIP(), s.QueryPort(), s.MaxClients(), s.CurrentPlayers()};
    for (int i = 0; i < 5; ++i)
        m_queryLabels[i]->setText(query[i]);
    m_miniLog->setVisible(s.expanded());
    QString box = m_engine.log().MiniLog();
    box.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_miniLog->toPlainText() != box)
        m_miniLog->setPlainText(box);
    m_dirTallowick->setText(s.DirTallowick());
    m_dirConfig->setText(s.DirConfig());
    m_dirServer->setText(s.DirServer());
    if (s.minimized() != m_minimizedApplied) {
        m_minimizedApplied = s.minimized();
        setWindowState(m_minimizedApplied ? (windowState() | Qt::WindowMinimized)
                                          : (windowState() & ~Qt::WindowMinimized));
    }
    adjustSize();
}

void MainWindow::toggleExpanded()
{
    SupervisorState& s = m_engine.state();
    if (s.expanded())
        s.setExpanded(false, QStringLiteral("Open"));
    else
        s.setExpanded(true, QStringLiteral("Close"));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close box: tear down without asking; the engine's end closes the window for real.
    if (!m_ending)
        m_engine.closeFromWindow();
    event->accept();
}
