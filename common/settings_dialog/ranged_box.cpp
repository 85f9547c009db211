// Ranged number box.
#include "common/settings_dialog/ranged_box.h"

#include <QLabel>
#include <QLineEdit>

#include "common/settings/number_text.h"

RangedBox::RangedBox(QLineEdit* box, QLabel* message, Range range, std::function<double()> stored,
                     std::function<void(double)> store, QObject* parent)
    : QObject(parent), m_box(box), m_message(message), m_range(std::move(range)), m_stored(std::move(stored)),
      m_store(std::move(store))
{
    m_message->setVisible(false);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #c00000"));
    m_box->setToolTip(m_range.what + QStringLiteral(": ") + rangeText());
    connect(m_box, &QLineEdit::textChanged, this, &RangedBox::edited);
    connect(m_box, &QLineEdit::editingFinished, this, &RangedBox::finished);
}

QString RangedBox::rangeText() const
{
    QString text = numberText(m_range.min) + QStringLiteral(" to ") + numberText(m_range.max);
    if (!m_range.unit.isEmpty())
        text += QLatin1Char(' ') + m_range.unit;
    return text;
}

void RangedBox::edited()
{
    if (m_restoring)
        return;
    // Text without a leading number reads 0, as in the settings file.
    const double n = parseLeadingNumber(m_box->text()).value_or(0);
    if (n >= m_range.min && n <= m_range.max) {
        m_store(n);
        m_message->setVisible(false);
        setValid(true);
        return;
    }
    m_message->setText(QStringLiteral("%1 must be %2; %3 is kept")
                           .arg(m_range.what, rangeText(), numberText(m_stored())));
    m_message->setVisible(true);
    setValid(false);
}

void RangedBox::finished()
{
    // Whatever was typed ("12abc", "2.5" in a box of whole numbers), the box shows what is stored.
    if (m_box->text() != numberText(m_stored()))
        showStored();
}

void RangedBox::showStored()
{
    m_restoring = true;
    m_box->setText(numberText(m_stored()));
    m_restoring = false;
    setValid(true);
}

void RangedBox::setValid(bool valid)
{
    m_box->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { border: 2px solid #c00000; }"));
    if (valid == m_valid)
        return;
    m_valid = valid;
    emit validityChanged();
}
