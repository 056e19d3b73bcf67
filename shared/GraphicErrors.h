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

enum TProgressStage { psStarting, psRunning, psEnding };
