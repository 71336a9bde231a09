// The WAV check reads the head of any file a writer attaches as a sound.
#include "platform/media_players.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)plumleaf::isPlainPcmWav(head);
    return 0;
}
