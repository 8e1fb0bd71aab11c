/*
 * Starts the pieces of a desktop session as the fixture's printing user: a headless Weston or an
 * Xvfb display, and a session bus with a small Python service answering as the user's service
 * manager. Each long-running process is created through process(), which keeps it in m_processes
 * until the session is destroyed; they are then stopped newest first. The start methods record the
 * variables a client needs to reach the display. windowTitles() reads back the titles of windows
 * opened there, from Weston's protocol log or from xwininfo.
 */
#include "DesktopSession.h"

#include "CaptureFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Answers what the back end asks the user's service manager on the bus, nothing else.
const char serviceManager[] = R"(
import sys
from gi.repository import Gio, GLib
node = Gio.DBusNodeInfo.new_for_xml(
    '<node><interface name="org.freedesktop.systemd1.Manager">'
    '<property name="Environment" type="as" access="read"/></interface></node>')
variables = sys.argv[1:]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object('/org/freedesktop/systemd1', node.interfaces[0], None,
                    lambda *args: GLib.Variant('as', variables), None)
def owned(*args):
    print('ready', flush=True)
Gio.bus_own_name_on_connection(bus, 'org.freedesktop.systemd1', Gio.BusNameOwnerFlags.NONE, owned, None)
GLib.MainLoop().run()
)";

QString python()
{
    // The system's own, which has the GObject bindings.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    // Bare python3 leaves the choice to the PATH the process gets.
    return system.isEmpty() ? QStringLiteral("python3") : system;
}

// Waits for the process to print a line that matches; its first capture, or the whole line.
QString awaitLine(QProcess &process, const QRegularExpression &pattern, int timeoutMs = 20000)
{
    QByteArray seen;
    // Keeps reading while the process runs or still has buffered output. Each wait for new data
    // may take up to timeoutMs, so the total can be longer.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.canReadLine() && !process.waitForReadyRead(timeoutMs))
            break;
        while (process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                return match.lastCapturedIndex() > 0 ? match.captured(1) : line;
        }
    }
    // An ended process, a silent timeout, or output with no match all give an empty string, which
    // callers treat as failure.
    qWarning("%s ended or said nothing that matches %s: %s", qPrintable(process.program()),
             qPrintable(pattern.pattern()), process.readAllStandardError().constData());
    return QString();
}

}

DesktopSession::DesktopSession(const CaptureFixture &fixture)
    : m_fixture(fixture)
{
}

DesktopSession::~DesktopSession()
{
    // Processes are stopped newest first, so each ends before the ones it was started on, such as
    // the service manager before its bus.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess &p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        // Terminates the process, then kills it if it has not ended after 10 s.
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

QProcess &DesktopSession::process()
{
    // The QProcess lives on the heap and stays owned here, so the returned reference remains valid
    // as more processes are added.
    m_processes.push_back(std::make_unique<QProcess>());
    return *m_processes.back();
}

bool DesktopSession::startWeston(const QString &socket)
{
    // The protocol log tells which windows the clients open.
    m_westonLog = m_fixture.homePath() + QStringLiteral("/weston.log");
    QProcess &weston = process();
    m_fixture.startAsUser(weston, QStringLiteral("weston"),
                          {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                           QStringLiteral("--idle-time=0"), QStringLiteral("--log=") + m_westonLog,
                           QStringLiteral("--logger-scopes=log,proto")});
    // Weston creates its socket in XDG_RUNTIME_DIR, which startAsUser sets to the runtime folder.
    const QString path = m_fixture.runtimePath() + QLatin1Char('/') + socket;
    // Up to 200 rounds of 100 ms, about 20 s. waitForFinished serves as the pause and returns
    // early if weston exits. Ready needs both the socket and something written to the log.
    for (int tries = 0; tries < 200 && weston.state() != QProcess::NotRunning; ++tries) {
        if (QFile::exists(path) && QFile(m_westonLog).size() > 0) {
            // Replaces any display variables from an earlier start.
            m_displayVariables = QStringList{QStringLiteral("WAYLAND_DISPLAY=") + socket};
            return true;
        }
        weston.waitForFinished(100);
    }
    qWarning("weston did not start: %s", weston.readAllStandardError().constData());
    return false;
}

bool DesktopSession::startXvfb()
{
    const QString authority = m_fixture.homePath() + QStringLiteral("/.Xauthority");
    // Two 64-bit random values in hex, each padded to 16 digits, make a 32-digit cookie.
    const QString cookie = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'))
        + QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    // The server reads the cookie whatever display the entry names; the client looks for an
    // entry of its display, added once the server has chosen one.
    QProcess xauth;
    m_fixture.startAsUser(xauth, QStringLiteral("xauth"),
                          {QStringLiteral("-f"), authority, QStringLiteral("add"), QStringLiteral(":0"), QStringLiteral("."), cookie});
    // The first xauth must finish with status 0 before Xvfb starts. The same QProcess is started
    // again below once it has ended.
    if (!xauth.waitForFinished(10000) || xauth.exitCode() != 0)
        return false;
    QProcess &xvfb = process();
    // -displayfd 1 makes Xvfb pick a free display and print its number on stdout.
    m_fixture.startAsUser(xvfb, QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), authority,
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x1024x24")});
    const QString display = awaitLine(xvfb, QRegularExpression(QStringLiteral("^(\\d+)$")));
    if (display.isEmpty())
        return false;
    m_fixture.startAsUser(xauth, QStringLiteral("xauth"),
                          {QStringLiteral("-f"), authority, QStringLiteral("add"), QLatin1Char(':') + display,
                           QStringLiteral("."), cookie});
    if (!xauth.waitForFinished(10000) || xauth.exitCode() != 0)
        return false;
    // Clients get the chosen display and the authority file that holds its cookie.
    m_displayVariables = QStringList{QStringLiteral("DISPLAY=:") + display, QStringLiteral("XAUTHORITY=") + authority};
    return true;
}

bool DesktopSession::startServiceManager(const QStringList &variables)
{
    // The bus socket lives in the user's runtime folder.
    const QString address = QStringLiteral("unix:path=") + m_fixture.runtimePath() + QStringLiteral("/bus");
    QProcess &bus = process();
    m_fixture.startAsUser(bus, QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + address,
                           QStringLiteral("--print-address=1")});
    // --print-address=1 prints the bus address on stdout once the daemon listens.
    if (awaitLine(bus, QRegularExpression(QStringLiteral("^unix:"))).isEmpty())
        return false;
    QProcess &manager = process();
    // The variables become the script's arguments, and so the list served as the Environment
    // property.
    m_fixture.startAsUser(manager, python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(serviceManager)} + variables,
                          {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address});
    // The script prints ready only after it owns the service manager's name.
    return !awaitLine(manager, QRegularExpression(QStringLiteral("^ready$"))).isEmpty();
}

QStringList DesktopSession::windowTitles() const
{
    QStringList titles;
    // Once a Weston log is set, it is the only source of titles, even when Weston did not start.
    if (!m_westonLog.isEmpty()) {
        QFile log(m_westonLog);
        if (!log.open(QIODevice::ReadOnly))
            return titles;
        // Each set_title request in the protocol log adds a title, repeats included.
        static const QRegularExpression setTitle(QStringLiteral("xdg_toplevel@\\d+\\.set_title\\(\"(.*)\"\\)"));
        for (auto it = setTitle.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();)
            titles << it.next().captured(1);
        return titles;
    }
    // When neither display was started, there are no titles.
    if (m_displayVariables.isEmpty())
        return titles;
    QProcess windows;
    m_fixture.startAsUser(windows, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
                          m_displayVariables);
    if (!windows.waitForFinished(10000))
        return titles;
    // xwininfo lists each window as its id, its quoted name and a colon; unnamed windows do not
    // match.
    static const QRegularExpression named(QStringLiteral("^\\s*0x[0-9a-f]+ \"(.*)\": "), QRegularExpression::MultilineOption);
    for (auto it = named.globalMatch(QString::fromLocal8Bit(windows.readAllStandardOutput())); it.hasNext();)
        titles << it.next().captured(1);
    return titles;
}
