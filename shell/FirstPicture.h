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
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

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

    // True once the program's host has taken the picture (tests).
    bool Taken() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
