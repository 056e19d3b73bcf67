// The first picture of the command line, read on a worker thread while the
// main form builds its windows.
//
// The worker reads through a codec host of its own (the same codecs, loaded
// from the same folders, the same settings), so the codec choice, the pixels
// and the metadata are those of the program's host; it touches no widget and
// no state of the GUI thread. What the read tells the program's services
// (busy bracket, warnings, the pages of a multi-page file) is kept, and told
// in the same order on the GUI thread when the image window's open asks the
// program's host for that very file: the picture's pixel block is then
// handed over as it is, not copied.
//
// Only the first LoadGraphic of the program's host is served, and only for
// the same name; any other read finds nothing here and reads as usual. A
// file that needs the RAW parameter dialog is left to the GUI thread.
//
// A JPEG that the image window shows reduced is also decoded, on a second
// worker, at the smallest DCT scale that still covers its size on the
// screen (an eighth by several threads at once, where the file allows it).
// That copy is painted in the picture's place as soon as the window is up;
// the read of the program's host then waits for the full picture.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TBitmap;
class TFormatManager;

class TFirstPictureRead {
public:
    // The picture a start with these arguments opens first, when it is a
    // plain local file the worker may read; empty otherwise (no file, a
    // folder, a play-list file, an internet location, a RAW file, "-play",
    // "-unassociateall").
    static QString FirstPictureOf(const QStringList& args);

    // Starts loading the codecs for reading `name` and installs the read on
    // `host` (the program's codec host); call on the GUI thread. The file
    // is read once ApplicationReady has been called.
    TFirstPictureRead(TFormatManager& host, const QString& name);
    void ApplicationReady();
    // Waits for the worker; a read nobody took is dropped.
    ~TFirstPictureRead();
    TFirstPictureRead(const TFirstPictureRead&) = delete;
    TFirstPictureRead& operator=(const TFirstPictureRead&) = delete;

    // The reduced first paint, offered once the image window is up (GUI
    // thread, before the picture is opened). `displayFor` answers the size
    // in device pixels the picture (of the size its header gives) will take
    // on the screen, empty when it is not shown reduced; the copy made for
    // that size goes to `show` from within the program host's read of the
    // picture, before that read waits for the full picture, unless the full
    // picture is there already. Nothing happens for a picture that is not a
    // JPEG in colour or grey.
    using DisplayFor = std::function<QSize(QSize picture)>;
    using ShowReduced = std::function<void(TBitmap& copy, QSize picture, const QString& name)>;
    void OfferReducedCopy(const DisplayFor& displayFor, ShowReduced show);

    // The picture's name once OfferReducedCopy has chosen to show a copy of
    // it; empty otherwise.
    QString ReducedCopyName() const;

    // True once the program's host has taken the picture (tests).
    bool Taken() const;

private:
    struct State;
    static void MakeReducedCopy(State& st);
    static void ShowReducedCopyWhileReading(State& st);
    static void StopReducedCopy(State& st);
    std::unique_ptr<State> state_;
};
