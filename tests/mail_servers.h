// SMTP servers of the tests' own (aiosmtpd, the scripted one), started and ended by their pid.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testkit {

/// Debian's python, which has aiosmtpd (a python found first on PATH may not).
inline const QString kPython = QStringLiteral("/usr/bin/python3");

class MailServer {
public:
    MailServer() = default;
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;
    ~MailServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// Starts a fixture script of the bin folder; true once it has named its port.
    bool start(const QString& script, const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(kPython, QStringList{qEnvironmentVariable("TALLOWICK_BIN_DIR") + u'/' + script} + args);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.endsWith('\n') && m_process.waitForReadyRead(15000))
            line += m_process.readLine();
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).trimmed().toInt();
        return m_port > 0;
    }
    /// aiosmtpd storing into `folder`; extra options as smtp_sink.py takes them.
    bool startSink(const QString& folder, const QStringList& options = {})
    {
        m_folder = folder;
        return start(QStringLiteral("smtp_sink.py"), QStringList{folder} + options);
    }
    int port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }

    /// Messages the sink has stored (each one whole).
    int messageCount() const
    {
        return static_cast<int>(QDir(m_folder).entryList({QStringLiteral("mail-*.eml")}, QDir::Files).size());
    }
    QByteArray message(int n) const
    {
        QFile f(m_folder + QStringLiteral("/mail-%1.eml").arg(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject envelope(int n) const
    {
        QFile f(m_folder + QStringLiteral("/mail-%1.json").arg(n));
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

private:
    QProcess m_process;
    QString m_folder;
    int m_port = 0;
};

/// A self-signed certificate for 127.0.0.1 and localhost, made with openssl in `folder`.
inline bool makeCertificate(const QString& folder)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                   folder + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("1"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    openssl.closeWriteChannel();
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

}  // namespace testkit
