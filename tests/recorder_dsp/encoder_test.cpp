// The WAV encoder: the exact header bytes, its result codes, the format it writes, and what it does
// when the file cannot take the bytes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sndfile.h>

#include "platform/gsm/gsm_encoder.h"
#include "platform/soxr/soxr_rate_converter.h"
#include "recorder/encoder_wav.h"
#include "recorder/recorder_error.h"
#include "support/temp_dir.h"

namespace tarnwick {
namespace {

using Bytes = std::string;

// Splits v into four bytes, lowest first, which is the order RIFF stores its sizes in:
// le32(0x12345678) gives 78 56 34 12, and le32(38) gives 0x26 0 0 0.
Bytes le32(std::uint32_t v) {
    return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// The header of the default format for a given amount of audio.
Bytes defaultHeader(std::uint32_t dataBytes) {
    const unsigned char format[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
    // 38 is the RIFF size when there is no audio: 4 for "WAVE", 8 + 18 for the fmt chunk and 8 for
    // the data chunk's own header. With the 8 bytes of "RIFF" and its size added, the header is 46
    // bytes.
    return "RIFF" + le32(38 + dataBytes) + "WAVE" + "fmt " + le32(18) + Bytes(reinterpret_cast<const char*>(format), 18) +
           "data" + le32(dataBytes);
}

// The arithmetic is unsigned and the cast keeps the low 16 bits. So i = 0 gives -20000, i = 1
// gives -19963, and later values wrap around, which gives test audio that is not all one byte.
std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(i * 37 - 20000);
    return out;
}

// Each test gets a fresh temporary directory and an encoder built with the resampler and GSM
// factories; tests that need other libraries build their own EncoderWAV.
struct EncoderTest : ::testing::Test {
    testing::TempDir dir;
    EncoderWAV encoder{CodecLibraries{makeSoxrRateConverter, makeLibGsmEncoder}};
};

TEST_F(EncoderTest, OpenAndCloseGivesThe46ByteHeaderOfTheDefaultFormat) {
    // The format names can be read before any file is opened; they belong to the default target.
    EXPECT_EQ(encoder.FormatTag(), "PCM");
    EXPECT_EQ(encoder.FormatID(), "44.1 kHz 16 Bit Stereo");
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    // Until it is closed the file already holds the header of an empty file.
    EXPECT_EQ(dir.read("a.wav"), defaultHeader(0));
    // Close with nothing encoded returns 0 and leaves the data size at 0.
    EXPECT_EQ(encoder.Encoder_EncoderClose(), 0);
    EXPECT_EQ(dir.read("a.wav"), defaultHeader(0));
}

TEST_F(EncoderTest, OneSecondOfCdAudioIsWrittenAsItCameBehindItsHeader) {
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    // 88200 samples are 44100 stereo frames of 16 bits: one second, 176400 bytes.
    const auto samples = ramp(88200);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    std::size_t done = 0;
    while (done < 176400) {
        // Seventeen full blocks of 10240 bytes make 174080, so the last block is 176400 - 174080 =
        // 2320 bytes.
        const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(10240, 176400 - done));
        std::int32_t used = -1;
        // used starts at -1, so the check below also shows that Encode set it to the whole block.
        ASSERT_EQ(encoder.Encoder_Encode(bytes + done, length, used), 0);
        EXPECT_EQ(used, length);
        done += static_cast<std::size_t>(length);
    }
    ASSERT_EQ(encoder.Encoder_EncoderClose(), 0);
    const Bytes file = dir.read("a.wav");
    // 46 header bytes plus 176400 bytes of audio, with nothing after them.
    ASSERT_EQ(file.size(), 176446u);
    EXPECT_EQ(file.substr(0, 46), defaultHeader(176400));
    // The target has the same rate and channels as the input, so the audio bytes must match the
    // input exactly.
    EXPECT_EQ(std::memcmp(file.data() + 46, bytes, 176400), 0);
}

// Records in a child process that dies by kill -9 where it stands, as in a crash: `record` ends with
// die(), inside the recording's scope, so no destructor finishes the file.
void die() {
    // SIGKILL cannot be caught. _exit(3) runs only if raise fails, and it too skips destructors
    // and atexit handlers.
    raise(SIGKILL);
    _exit(3);
}
void recordThenDie(const std::function<void()>& record) {
    // The child runs the recording. If record returns instead of dying, the child leaves with
    // status 4, and the parent's check below rejects that as not killed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        record();
        _exit(4);
    }
    int status = 0;
    // Only death by SIGKILL passes. An _exit(2) from a failed Init, or the 4 above, fails the test
    // and prints the raw status.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A recording cut short by kill -9 keeps what it wrote but its last second: the header's sizes follow
// the file while it grows, so sox and Python's wave read the rest.
TEST_F(EncoderTest, AKilledRecordingReadsAsAllButItsLastSecond) {
    const std::string path = dir.file("killed.wav");
    ASSERT_NO_FATAL_FAILURE(recordThenDie([&] {
        // The recording exists only in the child and uses the default libraries; the parent reads
        // the file only after the child is gone.
        EncoderWAV recording;
        if (recording.Encoder_EncoderInit(44100, 2, path) != 0) _exit(2);
        const auto block = ramp(5120);
        std::int32_t used = 0;
        // 2.6 seconds in capture-sized blocks.
        for (int i = 0; i < 45; ++i) recording.Encoder_Encode(block.data(), 10240, used);
        die();
    }));

    std::ifstream in(path, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    // 45 blocks of 10240 bytes are 460800 bytes. All of them must be on disk behind the 46-byte
    // header, even though the header was never finished.
    ASSERT_EQ(file.size(), 46u + 45 * 10240);
    const auto at = [&](std::size_t i) {
        return std::uint32_t(std::uint8_t(file[i])) | std::uint32_t(std::uint8_t(file[i + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[i + 2])) << 16 | std::uint32_t(std::uint8_t(file[i + 3])) << 24;
    };
    // The data size is at offset 42: "RIFF" and its size take 0 to 7, "WAVE" 8 to 11, the fmt
    // chunk 12 to 37, and the "data" tag 38 to 41.
    const std::uint32_t data = at(42);
    // At least two seconds must be declared, 2 × 176400 bytes, and never more than the file
    // actually holds.
    EXPECT_GE(data, 2u * 176400);
    EXPECT_LE(46u + data, file.size());
    // The RIFF size must agree with the declared data: data + 38, as in defaultHeader.
    EXPECT_EQ(at(4), data + 38);

    // The sox check is skipped where sox is not installed; the Python check below always runs.
    if (std::system("command -v sox > /dev/null 2>&1") == 0) {
        const std::string out = dir.file("sox.txt");
        // sox stat writes its report to stderr, hence the 2> redirect.
        ASSERT_EQ(std::system(("sox '" + path + "' -n stat 2> '" + out + "'").c_str()), 0);
        std::ifstream report(out);
        const std::string text{std::istreambuf_iterator<char>(report), {}};
        const auto length = text.find("Length (seconds):");
        ASSERT_NE(length, std::string::npos) << text;
        // 17 is the length of the label "Length (seconds):", so the number starts right after it.
        EXPECT_GE(std::stod(text.substr(length + 17)), 2.0) << text;
    }
    const std::string python = "python3 -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                               "sys.exit(0 if w.getnframes() >= 2 * 44100 else 1)\" '" + path + "'";
    EXPECT_EQ(std::system(python.c_str()), 0) << "Python's wave refuses the file or reads less than 2 s";
}

// Killed within its first second, before the header's sizes were first brought up to date, a
// recording is an empty file of its format to every reader: in each format the recorder writes.
TEST_F(EncoderTest, ARecordingKilledInItsFirstSecondIsAnEmptyFileOfItsFormat) {
    // Each case pairs a format the recorder offers at 8000 Hz with the names sox and libsndfile
    // give that encoding.
    struct Case {
        std::uint16_t tag;
        int channels, bits;
        const char* sox;  // the encoding as sox names it
        int sndfile;      // the sub-format as libsndfile names it
    } cases[] = {
        {wave_tags::kPcm, 2, 16, "Signed Integer PCM", SF_FORMAT_PCM_16},
        {wave_tags::kPcm, 1, 8, "Unsigned Integer PCM", SF_FORMAT_PCM_U8},
        {wave_tags::kALaw, 2, 8, "A-law", SF_FORMAT_ALAW},
        {wave_tags::kMuLaw, 1, 8, "u-law", SF_FORMAT_ULAW},
        {wave_tags::kImaAdpcm, 2, 4, "IMA ADPCM", SF_FORMAT_IMA_ADPCM},
        {wave_tags::kGsm610, 1, 0, "GSM", SF_FORMAT_GSM610},
    };
    const bool sox = std::system("command -v sox > /dev/null 2>&1") == 0;
    for (const Case& k : cases) {
        // The tag alone would give both PCM cases the same name, so the bit count goes into the
        // file name too.
        const std::string path = dir.file("killed" + std::to_string(k.tag) + "-" + std::to_string(k.bits) + ".wav");
        SCOPED_TRACE(path);
        const FormatChoice* choice = nullptr;
        // The choices come from a registry with no resampler, the same libraries the recording
        // below uses. The last choice that matches tag, bits and channels is taken; for GSM the
        // case's bit count is 0.
        const auto choices = CodecRegistry(CodecLibraries{{}, makeLibGsmEncoder}).choicesFor(8000, k.channels);
        for (const auto& c : choices)
            if (c.format.formatTag == k.tag && c.format.bitsPerSample == k.bits && c.format.channels == k.channels)
                choice = &c;
        ASSERT_NE(choice, nullptr);
        const auto format = choice->format.bytes();

        ASSERT_NO_FATAL_FAILURE(recordThenDie([&] {
            EncoderWAV recording{CodecLibraries{{}, makeLibGsmEncoder}};
            recording.SetFormat(format.data(), static_cast<std::int32_t>(format.size()), choice->description,
                                choice->tagName);
            // Exit status 2 marks a refused Init. recordThenDie then fails, because the child was
            // not killed.
            if (recording.Encoder_EncoderInit(8000, static_cast<std::int16_t>(k.channels), path) != 0) _exit(2);
            // Half a second of sound.
            const auto block = ramp(800 * static_cast<std::size_t>(k.channels));
            std::int32_t used = 0;
            // 1600 × channels is the block's size in bytes, two per 16-bit input sample.
            for (int i = 0; i < 5; ++i) recording.Encoder_Encode(block.data(), 1600 * k.channels, used);
            die();
        }));

        std::ifstream in(path, std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        // 12 bytes of "RIFF", size and "WAVE", 8 bytes of fmt chunk header, the format itself,
        // then 8 bytes of data chunk header: 28 plus the format.
        const std::size_t header = 28 + format.size();
        ASSERT_GT(file.size(), header) << "the sound written so far is in the file";
        EXPECT_EQ(file.substr(0, 4), "RIFF");
        // This is the RIFF size of an empty file: the header minus its first 8 bytes, though audio
        // follows.
        EXPECT_EQ(file.substr(4, 4), le32(static_cast<std::uint32_t>(header - 8)));
        // The data chunk still declares 0 bytes; the audio written after it lies outside what the
        // header claims.
        EXPECT_EQ(file.substr(header - 8, 8), "data" + le32(0));

        // libsndfile must open the file and report zero frames with the case's rate, channels and
        // sub-format.
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
        if (sf) {
            EXPECT_EQ(info.frames, 0);
            EXPECT_EQ(info.samplerate, 8000);
            EXPECT_EQ(info.channels, k.channels);
            EXPECT_EQ(info.format, SF_FORMAT_WAV | k.sndfile);
            sf_close(sf);
        }
        if (sox) {
            const std::string out = dir.file("soxi.txt");
            // sox --i prints the header's details and sox --i -s prints the sample count; both go
            // into one file and must succeed.
            EXPECT_EQ(std::system(("sox --i '" + path + "' > '" + out + "' 2>&1 && sox --i -s '" + path + "' >> '" +
                                   out + "' 2>&1")
                                      .c_str()),
                      0)
                << dir.read("soxi.txt");
            const std::string text = dir.read("soxi.txt");
            EXPECT_NE(text.find("Sample Rate    : 8000\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Channels       : " + std::to_string(k.channels) + "\n"), std::string::npos) << text;
            const auto encoding = text.find("Sample Encoding: ");
            // The encoding's sox name must appear before the end of its own line, not somewhere
            // later in the report.
            EXPECT_LT(text.find(k.sox, encoding), text.find('\n', encoding)) << text;
            // The sample count is the last line printed, so the report must end in a line holding
            // 0.
            EXPECT_EQ(text.substr(text.size() - 3), "\n0\n") << "sox reads samples: " << text;
        }
        // Python's wave reads only PCM. Its sample width is in bytes, so 16 bits must read as 2
        // and 8 bits as 1.
        if (k.tag == wave_tags::kPcm) {
            const std::string python = "python3 -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                                       "sys.exit(0 if (w.getnframes(), w.getframerate(), w.getnchannels(), "
                                       "w.getsampwidth()) == (0, 8000, " + std::to_string(k.channels) + ", " +
                                       std::to_string(k.bits / 8) + ") else 1)\" '" + path + "'";
            EXPECT_EQ(std::system(python.c_str()), 0) << "Python's wave refuses the file or reads another one";
        }
    }
}

TEST_F(EncoderTest, CloseOrEncodeWithoutAFileSaysSoEveryTime) {
    // With no file open, Close returns 2, and it keeps returning 2 on each call.
    EXPECT_EQ(encoder.Encoder_EncoderClose(), 2);
    EXPECT_EQ(encoder.Encoder_EncoderClose(), 2);
    std::int32_t used = -1;
    // Encode with nothing open returns 9, even for a null block of length 0.
    EXPECT_EQ(encoder.Encoder_Encode(nullptr, 0, used), 9);
}

// A format of no bytes is taken as given (names included), and then opens no stream.
TEST_F(EncoderTest, AnEmptyFormatIsTakenAndOpensNothing) {
    // The one-byte array only provides a valid pointer; the length passed is 0.
    const std::uint8_t none[1] = {0};
    encoder.SetFormat(none, 0, "none", "?");
    EXPECT_EQ(encoder.FormatID(), "none");
    EXPECT_TRUE(encoder.targetFormatBytes().empty());
    // Init refuses the empty format with 7, the same code as a bad rate or channel count.
    EXPECT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("x.wav")), 7);
}

// The rates the window and the effects take, 1 to 96000 Hz, open a file at both ends; outside them
// nothing is created.
TEST_F(EncoderTest, RatesFromOneTo96000OpenAFileAndOthersCreateNone) {
    struct Case {
        int rate, channels, code;
    } cases[] = {{0, 2, 7}, {44100, 0, 7}, {-8000, 1, 7}, {96001, 1, 7}, {96000, 2, 0}, {1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << "/" << c.channels);
        EXPECT_EQ(encoder.Encoder_EncoderInit(c.rate, static_cast<std::int16_t>(c.channels), dir.file("x.wav")), c.code);
        // A refused Init must leave no file behind, so whether the file exists follows the code.
        EXPECT_EQ(dir.exists("x.wav"), c.code == 0);
        // Close runs whether or not Init succeeded. Its result is ignored, because in the refused
        // cases nothing is open.
        encoder.Encoder_EncoderClose();
        std::filesystem::remove(dir.file("x.wav"));
    }
}

TEST_F(EncoderTest, BlocksOfMoreThanOneSecondAreRefused) {
    ASSERT_EQ(encoder.Encoder_EncoderInit(8000, 1, dir.file("a.wav")), 0);
    // At 8000 Hz mono 16-bit, one second is 16000 bytes; 16002 is one frame over.
    std::vector<std::uint8_t> block(16002, 0);
    std::int32_t used = -1;
    EXPECT_EQ(encoder.Encoder_Encode(block.data(), 16002, used), 8);
    // A refused block leaves used as it was.
    EXPECT_EQ(used, -1);
    EXPECT_EQ(encoder.Encoder_Encode(block.data(), 16000, used), 0);
    EXPECT_EQ(used, 16000);
}

TEST_F(EncoderTest, AFileThatCannotBeCreatedIsCode2AndTheNextOpenStillWorks) {
    // The directory does not exist, so creating the file fails with 2, and the encoder is left
    // closed.
    EXPECT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("missing/a.wav")), 2);
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    EXPECT_EQ(encoder.Encoder_EncoderClose(), 0);
}

TEST_F(EncoderTest, ReopeningFinishesTheFileThatWasOpen) {
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    std::int32_t used = 0;
    const auto samples = ramp(200);
    // 400 bytes, 200 samples, go into a.wav before a second Init is called on the same encoder.
    ASSERT_EQ(encoder.Encoder_Encode(samples.data(), 400, used), 0);
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("b.wav")), 0);
    // The second Init must finish a.wav first, so its header declares the 400 bytes.
    EXPECT_EQ(dir.read("a.wav").substr(0, 46), defaultHeader(400));
}

TEST_F(EncoderTest, HeaderSwitchIsRefusedWhileOpenAndWithoutItTheFileIsBareAudio) {
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    // setWriteHeader throws RecorderError number 90 while a file is open, and leaves the setting
    // as it was.
    try {
        encoder.setWriteHeader(false);
        FAIL() << "accepted while open";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.number(), 90);
        EXPECT_STREQ(e.what(), "Encoder already running!");
    }
    // The refused switch left the header on.
    EXPECT_TRUE(encoder.WriteHeader());
    encoder.Encoder_EncoderClose();
    encoder.setWriteHeader(false);
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("bare.raw")), 0);
    const auto samples = ramp(100);
    std::int32_t used = 0;
    encoder.Encoder_Encode(samples.data(), 200, used);
    encoder.Encoder_EncoderClose();
    // With the header off, the file holds exactly the 200 bytes that were given, and nothing else.
    EXPECT_EQ(dir.read("bare.raw"), Bytes(reinterpret_cast<const char*>(samples.data()), 200));
}

TEST_F(EncoderTest, AnOddFormatLengthGetsNoPadByte) {
    // WaveFormat::pcm gives 18 bytes; setting index 16 to 1 and appending one byte makes 19.
    auto format = WaveFormat::pcm(44100, 2).bytes();
    format[16] = 1;  // one extra byte
    format.push_back(0x5A);
    encoder.SetFormat(format.data(), 19, "odd", "PCM");
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    ASSERT_EQ(encoder.Encoder_EncoderClose(), 0);
    const Bytes file = dir.read("a.wav");
    // 12 + 8 + 19 + 8 = 47, so no pad byte follows the odd-length fmt chunk.
    ASSERT_EQ(file.size(), 47u);
    EXPECT_EQ(file.substr(16, 4), le32(19));
    // The appended byte is at 20 + 18 = 38, and the data chunk starts right after it, at 39.
    EXPECT_EQ(file[38], 0x5A);
    EXPECT_EQ(file.substr(39, 4), "data");
    // The RIFF size is 47 - 8 = 39.
    EXPECT_EQ(file.substr(4, 4), le32(39));
}

TEST_F(EncoderTest, TheHeaderDescribesTheFormatTheFileWasOpenedWith) {
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
    const auto other = WaveFormat::pcm(8000, 1).bytes();
    // Changing the target while the file is open does not reach the file being written.
    encoder.SetFormat(other.data(), 18, "8 kHz", "PCM");
    ASSERT_EQ(encoder.Encoder_EncoderClose(), 0);
    // The header written on Close is still the one for the format the file was opened with.
    EXPECT_EQ(dir.read("a.wav"), defaultHeader(0));
}

TEST_F(EncoderTest, MetricsTellTheSourceWhileOpen) {
    // Before any Init, metrics 0 and 1 give -1 and metric 5 gives 0.
    EXPECT_EQ(encoder.Encoder_EncoderMetrics(1), -1);
    EXPECT_EQ(encoder.Encoder_EncoderMetrics(0), -1);
    EXPECT_EQ(encoder.Encoder_EncoderMetrics(5), 0);
    ASSERT_EQ(encoder.Encoder_EncoderInit(8000, 1, dir.file("a.wav")), 0);
    // 16000 is 8000 × 1 channel × 2 bytes per second, and 2 is one mono 16-bit frame; both follow
    // the Init above.
    EXPECT_EQ(encoder.Encoder_EncoderMetrics(1), 16000);
    EXPECT_EQ(encoder.Encoder_EncoderMetrics(0), 2);
    EXPECT_EQ(encoder.Encoder_Description(), "Wave ACM Encoder");
    EXPECT_EQ(encoder.Encoder_Extension(), "wav");
}

TEST_F(EncoderTest, PcmFormatNamesItselfByRateAndChannels) {
    struct Case {
        int rate, channels;
        const char* id;
    } cases[] = {{44100, 2, "44.1 16 Bit stereo"}, {8000, 1, "8 16 Bit mono"}, {22050, 1, "22 16 Bit mono"}, {11025, 2, "11 16 Bit stereo"}, {16000, 1, "16 16 Bit mono"}};
    for (const auto& c : cases) {
        encoder.SetPCMFormat(c.rate, static_cast<std::int16_t>(c.channels));
        EXPECT_EQ(encoder.FormatID(), c.id);
        EXPECT_EQ(encoder.FormatTag(), "PCM");
        // The target bytes are exactly what WaveFormat::pcm builds for the same rate and channels.
        EXPECT_EQ(encoder.targetFormatBytes(), WaveFormat::pcm(c.rate, c.channels).bytes());
    }
    // Names passed to SetPCMFormat replace the generated ones.
    encoder.SetPCMFormat(8000, 1, "mine", "tag");
    EXPECT_EQ(encoder.FormatID(), "mine");
    EXPECT_EQ(encoder.FormatTag(), "tag");
}

TEST_F(EncoderTest, WriteFailuresAreReportedAsCode10) {
    // Every write to /dev/full fails for want of space.
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, "/dev/full"), 0);
    // Init on /dev/full still returns 0. The failure is first reported by Encode, as 10, and again
    // by Close.
    const auto samples = ramp(2000);
    std::int32_t used = 0;
    EXPECT_EQ(encoder.Encoder_Encode(samples.data(), 4000, used), 10);
    EXPECT_EQ(encoder.Encoder_EncoderClose(), 10);

    // With no header, neither Init nor Close writes anything, so Close finds no failure and
    // returns 0.
    encoder.setWriteHeader(false);
    ASSERT_EQ(encoder.Encoder_EncoderInit(44100, 2, "/dev/full"), 0);
    EXPECT_EQ(encoder.Encoder_EncoderClose(), 0);  // nothing was written, nothing failed
}

// A disk that fills up mid-block takes part of the last write. The recording ends on whole blocks
// of its format, with the header's sizes those of the audio kept, so every reader takes the file;
// a reader that found half a frame at the end would refuse it or read the channels swapped.
TEST_F(EncoderTest, AFullDiskEndsTheFileOnAWholeBlock) {
    // Takes the first choice from the default registry whose tag matches at 8000 Hz and sets it as
    // the target. Returns false if no such choice is offered.
    auto choose = [](EncoderWAV& e, std::uint16_t tag, int channels) {
        for (const auto& c : CodecRegistry().choicesFor(8000, static_cast<std::uint16_t>(channels)))
            if (c.format.formatTag == tag && c.format.samplesPerSec == 8000) {
                const auto bytes = c.format.bytes();
                e.SetFormat(bytes.data(), static_cast<std::int32_t>(bytes.size()), c.description, c.tagName);
                return true;
            }
        return false;
    };
    struct Case {
        const char* name;
        int rate, channels;
        std::uint16_t tag;  // 0: 16-bit PCM of the recording's rate and channels
        bool header;
        std::int32_t block;  // bytes of sound given at a time
    };
    const Case cases[] = {
        {"CD stereo, 4-byte frames", 44100, 2, 0, true, 10240},
        {"mono 16 bit, 2-byte frames", 8000, 1, 0, true, 3000},
        {"IMA ADPCM stereo blocks", 8000, 2, wave_tags::kImaAdpcm, true, 4000},
        {"mu-law stereo", 8000, 2, wave_tags::kMuLaw, true, 4000},
        {"CD stereo without a header", 44100, 2, 0, false, 10240},
    };
    // The disk takes this much and no more: an odd count, so the last write ends inside a frame of
    // every format here, with or without a header.
    constexpr rlim_t kDiskRoom = 1048577;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.file("full.wav");
        std::filesystem::remove(path);
        EncoderWAV recording;
        // A tag of 0 keeps 16-bit PCM of the case's own rate and channels.
        if (k.tag) {
            ASSERT_TRUE(choose(recording, k.tag, k.channels));
        } else {
            recording.SetPCMFormat(k.rate, static_cast<std::int16_t>(k.channels));
        }
        recording.setWriteHeader(k.header);
        // blockAlign is read in the parent before fork. The child gets a copy of recording, so the
        // parent's copy keeps the same format and never opens a file.
        const std::uint16_t blockAlign = WaveFormat::parse(recording.targetFormatBytes().data(),
                                                           recording.targetFormatBytes().size())
                                             ->blockAlign;
        // The limit is the child's own, so the disk fills for it alone.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing
            // the child.
            signal(SIGXFSZ, SIG_IGN);
            // 1048577 is 2^20 + 1 bytes, applied as both the soft and the hard limit.
            const rlimit room{kDiskRoom, kDiskRoom};
            if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(2);
            if (recording.Encoder_EncoderInit(k.rate, static_cast<std::int16_t>(k.channels), path) != 0) _exit(3);
            const auto block = ramp(static_cast<std::size_t>(k.block / 2));
            std::int32_t used = 0, code = 0;
            // Blocks go in until Encode returns something other than 0, up to 100000 of them. The
            // only failure accepted is the write code 10.
            for (int i = 0; i < 100000 && code == 0; ++i) code = recording.Encoder_Encode(block.data(), k.block, used);
            if (code != 10) _exit(4);
            // Its length as the status line shows it is the file's.
            const std::int64_t shown = recording.fileLength();
            // The length the encoder reports must equal the size on disk after the failed write;
            // exit 5 marks a mismatch.
            if (shown != static_cast<std::int64_t>(std::filesystem::file_size(path))) _exit(5);
            // Close after the failure finishes the header; its return value is not checked.
            recording.Encoder_EncoderClose();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Exit statuses 2 to 5 mark the step that failed in the child; only 0 passes.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_EQ(WEXITSTATUS(status), 0);

        const Bytes file = dir.read("full.wav");
        // The header is 46 bytes for an 18-byte format, plus any format bytes beyond 18; a 20-byte
        // format gives 48.
        const std::size_t headerBytes = k.header ? 46 + (recording.targetFormatBytes().size() - 18) : 0;
        // Nearly all the room must have been used: at least a million bytes after the header, less
        // 10000.
        ASSERT_GT(file.size(), headerBytes + 1000000 - 10000);
        const std::size_t data = file.size() - headerBytes;
        // The audio kept must be whole blocks. For 4-byte CD frames, the 1048531 bytes that fit
        // after the header would have to end at 1048528.
        EXPECT_EQ(data % blockAlign, 0u) << data << " bytes of audio in blocks of " << blockAlign;
        if (!k.header) continue;
        EXPECT_EQ(file.substr(0, 4), "RIFF");
        // The RIFF size follows the file that was kept: file size minus 8.
        EXPECT_EQ(file.substr(4, 4), le32(static_cast<std::uint32_t>(file.size() - 8)));
        EXPECT_EQ(file.substr(headerBytes - 8, 4), "data");
        EXPECT_EQ(file.substr(headerBytes - 4, 4), le32(static_cast<std::uint32_t>(data)));
        if (k.tag == 0) {
            // Python's frame count × sample width × channels must give back exactly the data size
            // declared.
            const std::string python = "python3 -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                                       "sys.exit(0 if w.getnframes() * w.getsampwidth() * w.getnchannels() == " +
                                       std::to_string(data) + " else 1)\" '" + path + "'";
            EXPECT_EQ(std::system(python.c_str()), 0) << "Python's wave refuses the file or reads another length";
        }
    }
}

TEST_F(EncoderTest, ClosingAtDestructionFinishesTheFile) {
    {
        // scoped is never closed by hand; its destructor has to finish the file.
        EncoderWAV scoped;
        ASSERT_EQ(scoped.Encoder_EncoderInit(44100, 2, dir.file("a.wav")), 0);
        const auto samples = ramp(100);
        std::int32_t used = 0;
        scoped.Encoder_Encode(samples.data(), 200, used);
    }
    // Leaving the scope closed the file, so the header declares the 200 bytes written.
    EXPECT_EQ(dir.read("a.wav").substr(0, 46), defaultHeader(200));
}

// ---- the chooser ----

TEST_F(EncoderTest, ChooserPicksATargetOrLeavesTheOldOneWhenCancelled) {
    std::vector<FormatChoice> offered;
    int preselected = -2;
    std::string shownTitle;
    int answer = -1;
    // No libraries are given, so there is no resampler. The callback records the choices,
    // preselected index and title it is shown, and returns answer as the pick.
    EncoderWAV chosen({}, [&](const std::vector<FormatChoice>& choices, int current, const std::string& title, const Window*) {
        offered = choices;
        preselected = current;
        shownTitle = title;
        return answer;
    });
    // An answer of -1 counts as a cancel: the result is 11 and the default target stays.
    EXPECT_EQ(chosen.SelectFormat(8000, 1, nullptr, "Select WAV output format"), 11);
    EXPECT_EQ(shownTitle, "Select WAV output format");
    EXPECT_EQ(chosen.FormatTag(), "PCM");
    EXPECT_EQ(chosen.FormatID(), "44.1 kHz 16 Bit Stereo");
    // Without a resampler only the recording's own rate is offered, each codec mono and stereo.
    for (const auto& c : offered) EXPECT_EQ(c.format.samplesPerSec, 8000u) << c.description;
    ASSERT_FALSE(offered.empty());

    int ima = -1;
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i].tagName == "IMA ADPCM" && offered[i].format.channels == 1) ima = static_cast<int>(i);
    ASSERT_GE(ima, 0);
    answer = ima;
    EXPECT_EQ(chosen.SelectFormat(8000, 1, nullptr, "Select WAV output format"), 0);
    EXPECT_EQ(chosen.FormatTag(), "IMA ADPCM");
    EXPECT_EQ(chosen.FormatID(), "8.000 kHz, 4 Bit, Mono");
    // The IMA ADPCM format is 20 bytes, two more than PCM's 18.
    EXPECT_EQ(chosen.targetFormatBytes().size(), 20u);

    // The held format comes preselected next time.
    answer = -1;
    chosen.SelectFormat(8000, 1, nullptr, "Select WAV output format");
    // The callback is given the index of the format currently held as its preselection.
    EXPECT_EQ(preselected, ima);
    // A choice the list does not hold changes nothing.
    answer = static_cast<int>(offered.size());
    // An index one past the end of the list is refused like a cancel: 11, with the target
    // unchanged.
    EXPECT_EQ(chosen.SelectFormat(8000, 1, nullptr, "Select WAV output format"), 11);
    EXPECT_EQ(chosen.FormatTag(), "IMA ADPCM");

    EncoderWAV noChooser;
    // An encoder built without a chooser callback cannot ask, so SelectFormat returns 11.
    EXPECT_EQ(noChooser.SelectFormat(8000, 1, nullptr, "t"), 11);
}

}  // namespace
}  // namespace tarnwick
