// The WAV copy handed to the low-latency player: the same samples, then silence, in a file that
// player can read, whatever chunks the original carried around its samples.
#include "platform/media_players.h"
#include <QtEndian>
#include <gtest/gtest.h>

using namespace plumleaf;

namespace {
QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return {b, 4};
}

QByteArray chunk(const char* id, const QByteArray& body, quint32 declared = 0)
{
    QByteArray c = QByteArray(id, 4) + le32(declared ? declared : quint32(body.size())) + body;
    if (body.size() & 1)
        c.append('\0');
    return c;
}

// 16-bit stereo PCM at 1000 Hz: 4 bytes a frame, 4000 bytes a second.
QByteArray fmt16(quint16 format = 1, quint16 bits = 16)
{
    QByteArray f;
    f += QByteArray::fromHex("0000") + QByteArray::fromHex("0200") + le32(1000) + le32(4000) + QByteArray::fromHex("0400");
    qToLittleEndian(format, f.data());
    char b[2];
    qToLittleEndian(bits, b);
    f.append(b, 2);
    return f;
}

QByteArray riff(const QByteArray& chunks) { return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks; }

const QByteArray samples = QByteArray::fromHex("01020304050607080900a0b0");  // three frames
} // namespace

TEST(PcmWav, TheSamplesAreFollowedByTheAskedSilence)
{
    const struct {
        const char* name;
        QByteArray wav;
    } cases[] = {
        {"plain", riff(chunk("fmt ", fmt16()) + chunk("data", samples))},
        {"other chunks around the samples", riff(chunk("LIST", "INFOabc") + chunk("fmt ", fmt16()) + chunk("data", samples) + chunk("id3 ", "tag"))},
        {"a format chunk with an extension", riff(chunk("fmt ", fmt16() + QByteArray::fromHex("0000")) + chunk("data", samples))},
        // A writer that streamed the file left the data size open; half a frame dangles at the end.
        {"data size left open", riff(chunk("fmt ", fmt16())) + "data" + le32(0xFFFFFFFF) + samples + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray out = pcmWavWithSilence(c.wav, 250);
        ASSERT_TRUE(isPlainPcmWav(out));
        EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 4), quint32(out.size() - 8));
        EXPECT_EQ(out.mid(12, 8), chunk("fmt ", fmt16()).left(8));
        EXPECT_EQ(out.mid(20, 16), fmt16());
        const qsizetype data = out.indexOf("data", 36);
        ASSERT_EQ(data, 36);
        EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + data + 4), quint32(samples.size() + 1000));
        EXPECT_EQ(out.mid(data + 8), samples + QByteArray(1000, '\0'));
    }
}

TEST(PcmWav, OnlyPlain16BitPcmWithSamplesIsCopied)
{
    EXPECT_TRUE(pcmWavWithSilence(riff(chunk("fmt ", fmt16(3, 32)) + chunk("data", samples)), 100).isEmpty());  // float
    EXPECT_TRUE(pcmWavWithSilence(riff(chunk("fmt ", fmt16(1, 8)) + chunk("data", samples)), 100).isEmpty());
    EXPECT_TRUE(pcmWavWithSilence(riff(chunk("fmt ", fmt16())), 100).isEmpty());
    EXPECT_TRUE(pcmWavWithSilence(riff(chunk("fmt ", fmt16()) + chunk("data", {})), 100).isEmpty());
    EXPECT_TRUE(pcmWavWithSilence("ID3\x03 not a wave at all", 100).isEmpty());
}
