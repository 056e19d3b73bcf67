// The errors and progress stages that the program's picture readers share
// (the JPEG picture and the extended format readers).
#pragma once

#include <stdexcept>

// A picture that cannot be read or written.
class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream that holds fewer bytes than asked for.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent stop: the user stopped a decode or an encode, or a decoder
// met data that leave nothing sensible to show.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

enum TProgressStage { psStarting, psRunning, psEnding };
