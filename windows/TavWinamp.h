// TWinamp: the remote through which the slide show plays music. The player
// is whichever media player offers the MPRIS interface on the session bus
// (a chosen one when ServiceName is set); the command numbers stay the
// player's classic ones so that callers need not know how they travel.
// Without a player every command does nothing and answers 0.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class TWinamp : public QObject {
    Q_OBJECT
public:
    enum Command : int {
        cmdClose = 40001,
        cmdPrevious = 40044,
        cmdPlay = 40045,
        cmdPause = 40046,
        cmdStop = 40047,
        cmdNext = 40048,
        cmdStopAfterCurrent = 40157,
    };

    // On the session bus, reached the first time a player is looked for:
    // connecting to it is some 20 ms of the program's start otherwise.
    explicit TWinamp(QObject* parent = nullptr);
    explicit TWinamp(QDBusConnection bus, QObject* parent = nullptr);

    // Parameters the player program is started with (a slide-show setting).
    QString FCommandLine;
    // The program started when no player runs: the settings key
    // "Software\Winamp" names its folder (or the program itself); without
    // it the program is looked for beside the viewer.
    QString FExeName = QStringLiteral("winamp");
    // The bus name of the player to drive; empty: the first MPRIS player.
    QString ServiceName;

    // Starts the player program when no player runs; never through a shell.
    void Launch();
    // 1 when a player took the command, 0 when there is none.
    int SendCommand(int command);
    bool IsPlaying();
    int Play() { return SendCommand(cmdPlay); }
    int Pause() { return SendCommand(cmdPause); }
    int Stop() { return SendCommand(cmdStop); }
    int Previous() { return SendCommand(cmdPrevious); }
    int Next() { return SendCommand(cmdNext); }
    int StopAfterCurrent() { return SendCommand(cmdStopAfterCurrent); }
    int Close() { return SendCommand(cmdClose); }

    // The bus name of the running player, empty when none runs.
    QString FindPlayer() const;
    // The program Launch would start, empty when there is none.
    QString ProgramFile() const;

private slots:
    void PlayerPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    bool Call(const QString& service, const QString& interface, const QString& method);
    void WatchTrackChange(const QString& service);

    QDBusConnection& Bus() const;

    mutable std::optional<QDBusConnection> bus_;
    QString watched_; // the player whose next track ends the music
};
