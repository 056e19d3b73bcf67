// An in-process codec for the codec host's tests: it remembers what the
// host put into the session at each open, and its image blocks can be
// followed by address.
#pragma once

#include "qel_contract.h"

#include <QString>

#include <vector>

struct StubCodecState {
    // Behaviour.
    int width = 2;
    int height = 2;
    int bits = 24;
    bool failReadPage = false;
    QString readMessage; // said through the session's message callback at readPage
    // What the host passed at the last open.
    int opens = 0;
    bool hadProgress = false;
    bool hadMessage = false;
    bool hadCancel = false;       // at readPage
    bool cancelAtOpen = false;
    bool hadAlloc = false;
    int headSize = -1;
    std::vector<uint8_t> head;
    void* codecData = reinterpret_cast<void*>(1);
    QString fileName;
    int page = -1;
    // The last block handed over.
    const uint8_t* lastPixels = nullptr;
    int reads = 0;
};

// Sub-formats: 0 "JPEG" (jpg|jpeg), 1 "JPEG2000" (jp2|j2k). The test slot
// claims bytes starting "STB": sub-format 1 when the fourth byte is '2'.
const FormatHeader& StubCodecHeader();
StubCodecState& StubState();
void ResetStub();
