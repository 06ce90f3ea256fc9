/*
 * Drives the recorder window (Form11) from start to finish on virtual time through RecorderRig. A
 * file-backed capture source plays WAV files that the tests write, and advancing the runtime runs
 * the capture and display timers. Each test then reads back the output file, the message boxes,
 * stderr lines or host calls. The Recording fixture provides a one-second 44.1 kHz stereo ramp on
 * the first device and a second device whose file is never written; FullDisk records into
 * /dev/full, where every write fails on Linux. The tests cover the exact WAV layout, the order of
 * start checks, how each kind of stop finishes the file, and the device, line, effect and playback
 * controls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recorder/display_text.h"
#include "recorder/dsp/dsp.h"
#include "recorder/encoder_wav.h"
#include "recorder/fake_capture.h"
#include "recorder/recorder_fixture.h"
#include "recorder/wave_in_recorder.h"
#include "platform/soxr/soxr_rate_converter.h"

namespace tarnwick::test {
namespace {

// Reads a 32-bit little-endian value at offset at; the caller must leave four bytes there, because
// s is indexed without a bounds check.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Walks from the highest byte down, shifting each earlier byte up eight bits; for example,
    // bytes 0x12 0x00 0x00 0x00 give 18.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// A window with one second of 44.1 kHz stereo on its first device, recording into out.wav.
struct Recording : ::testing::Test {
    // sound holds 88200 samples, one second of 44.1 kHz stereo. tmp and sound are declared before
    // rig, so they exist when this lambda runs inside rig's initialiser and writes the first
    // device's file before the capture source is built.
    Recording() : sound(ramp(44100 * 2)), rig({[this] {
                                               writeWav(tmp.file("one.wav"), sound, 44100, 2);
                                               return tmp.file("one.wav");
                                           }(),
                                           tmp.file("missing.wav")}) {}
    // Device 0 is the written one.wav; device 1 is missing.wav, which no test writes.
    void chooseDeviceAndFile() {
        rig.form->cboDev.setListIndex(0);
        rig.form->txtFile.setText(rig.dir.file("out.wav"));
    }
    testing::TempDir tmp;
    std::vector<std::int16_t> sound;
    RecorderRig rig;
};

// Checks the state right after load: no device chosen, the default target matches the encoder's
// tag and ID, and no chooser, box or PTT call has happened yet.
TEST_F(Recording, StartsWithItsDefaults) {
    Form11& f = *rig.form;
    EXPECT_EQ(f.windowCaption(), "Tarnwick    N0CALL-L   v7.2.1   Sound Recorder");
    EXPECT_EQ(f.cboDev.items(), (std::vector<std::string>{"one.wav", "missing.wav"}));
    EXPECT_EQ(f.cboDev.listIndex(), -1);
    EXPECT_EQ(f.cboSamplerate.text(), "44100");
    EXPECT_EQ(f.cboSamplerate.items(), (std::vector<std::string>{"44100", "22050", "11025", "8000"}));
    EXPECT_TRUE(f.chkStereo.ticked());
    EXPECT_EQ(f.txtWAVFmt.text(), f.encoder()->FormatTag() + " - " + f.encoder()->FormatID());
    EXPECT_EQ(f.txtWAVFmt.text(), "PCM - 44.1 kHz 16 Bit Stereo");
    EXPECT_EQ(f.effects()->samplerate(), 44100);
    EXPECT_EQ(f.effects()->Channels(), 2);
    EXPECT_EQ(f.sampleBlock().size(), 1024u);
    EXPECT_EQ(f.cmdDo.caption(), "Record");
    EXPECT_FALSE(f.sldVol.enabled());
    EXPECT_TRUE(rig.dialogs.empty());  // set-up opens no chooser
    EXPECT_TRUE(rig.rt.boxes.empty());
    EXPECT_TRUE(rig.hostCalls("SetPTT").empty());
}

// Records the whole one-second ramp and checks the status line's pacing, the rounded length and
// the byte-exact WAV file.
TEST_F(Recording, OneSecondOfStereoMakesTheExactFile) {
    Form11& f = *rig.form;
    chooseDeviceAndFile();
    f.cmdDo.click();
    ASSERT_TRUE(f.IsRecording()) << ::testing::PrintToString(rig.boxes());
    EXPECT_EQ(f.cmdDo.caption(), "Stop recording");
    EXPECT_FALSE(f.cboDev.enabled());
    EXPECT_FALSE(f.txtFile.enabled());
    EXPECT_FALSE(f.cboSamplerate.enabled());
    EXPECT_TRUE(f.chkFX2.enabled());
    // The status line follows the file as it grows, as it stands when the line changes, at most
    // four times a second; the last buffer's figures show within a quarter of a second.
    const auto shownSize = [&] { return "Filesize: " + FormatFileSize(std::filesystem::file_size(rig.dir.file("out.wav"))); };
    // 320 steps of 5 ms cover 1.6 s of virtual time, enough for the one-second source plus the
    // last display update.
    std::vector<std::int64_t> changes;
    std::string shown = f.sbarPanel1.text();
    for (int step = 0; step < 1600 / 5; ++step) {
        rig.rt.advance(5);
        if (f.sbarPanel1.text() == shown) continue;
        shown = f.sbarPanel1.text();
        changes.push_back(rig.rt.monotonicMs());
        EXPECT_EQ(shown, shownSize()) << "at " << changes.size();
    }
    EXPECT_GE(changes.size(), 3u);
    // Consecutive changes at least 250 ms apart is what "at most four times a second" means here.
    for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 1], 250) << "change " << i;
    EXPECT_EQ(f.sbarPanel1.text(), shownSize());
    EXPECT_EQ(f.sbarPanel2.text(), "Length: 0:01");  // 18 buffers: 1 s
    // 176400 bytes is 17 full 10240-byte buffers plus one of 2320 bytes. At 176400 bytes per
    // second these give 58.05 ms, rounded to 58, and 13.15 ms, rounded to 13: 17 * 58 + 13 = 999.
    EXPECT_EQ(f.recordedLength(), 17 * 58 + 13);  // every buffer's share rounded on its own
    f.cmdDo.click();
    EXPECT_FALSE(f.IsRecording());
    EXPECT_EQ(f.cmdDo.caption(), "Start recording");
    EXPECT_TRUE(f.cboDev.enabled());
    EXPECT_EQ(f.sbarPanel1.text(), "Filesize: 0 Bytes");
    EXPECT_EQ(f.sbarPanel2.text(), "Length: 0:00");

    const std::string file = rig.read(rig.dir.file("out.wav"));
    // 46 header bytes plus 176400 data bytes (44100 frames * 2 channels * 2 bytes). The RIFF size
    // excludes its first 8 bytes: 176446 - 8 = 176438.
    ASSERT_EQ(file.size(), 176446u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(file, 4), 176438u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(file, 16), 18u);
    const std::string fmt = file.substr(20, 18);
    EXPECT_EQ(fmt, std::string("\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00\x00\x00", 18));
    EXPECT_EQ(file.substr(38, 4), "data");
    EXPECT_EQ(le32(file, 42), 176400u);
    // The data after the 46-byte header must equal the source ramp byte for byte, so no effect or
    // conversion touched it.
    EXPECT_EQ(file.substr(46), std::string(reinterpret_cast<const char*>(sound.data()), sound.size() * 2));
    EXPECT_TRUE(rig.rt.boxes.empty());
}

// Each failed Record click raises exactly one box and leaves the window ready for another try.
TEST_F(Recording, StartChecksComeInOrderAndFailuresLeaveTheWindowIdle) {
    Form11& f = *rig.form;
    f.cmdDo.click();
    f.txtFile.setText(rig.dir.file("out.wav"));
    f.cmdDo.click();
    // The output file is checked before the device, so the first click reports only the missing
    // file.
    EXPECT_EQ(rig.boxes(), (std::vector<std::string>{"Output file missing!", "No Sound Card Selected!"}));
    EXPECT_EQ(rig.rt.boxes[0].title, "Tarnwick");
    EXPECT_EQ(rig.rt.boxes[0].icon, MsgIcon::Exclamation);

    f.cboDev.setListIndex(0);
    rig.rt.boxes.clear();
    // A zero or empty rate is refused when the encoder starts, before any output file is created.
    for (const char* rate : {"0", ""}) {
        f.cboSamplerate.setText(rate);
        f.cmdDo.click();
    }
    EXPECT_EQ(rig.boxes(), (std::vector<std::string>{"Could not init the encoder!", "Could not init the encoder!"}));
    EXPECT_FALSE(std::filesystem::exists(rig.dir.file("out.wav")));
    // A folder that does not exist also fails at encoder start, with the same message.
    f.txtFile.setText(rig.dir.file("no/such/folder/out.wav"));
    f.cboSamplerate.setText("44100");
    rig.rt.boxes.clear();
    f.cmdDo.click();
    EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Could not init the encoder!"});

    // The second device cannot open (its file is missing): the start fails and leaves an empty WAV file.
    f.txtFile.setText(rig.dir.file("out.wav"));
    // The encoder opens before the device does, so a device that will not open leaves a
    // header-only, 46-byte WAV file and a closed encoder.
    f.cboDev.setListIndex(1);
    rig.rt.boxes.clear();
    f.cmdDo.click();
    EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Could not start recording!"});
    EXPECT_EQ(rig.read(rig.dir.file("out.wav")).size(), 46u);
    EXPECT_EQ(f.cmdDo.caption(), "Record");
    EXPECT_TRUE(f.cboDev.enabled());
    EXPECT_FALSE(f.encoder()->isOpen());
}

// Closing the window while recording must finish the file, release PTT and busy once each, and end
// the process through the hub's afterClosing.
TEST_F(Recording, ClosingTheWindowFinishesTheFileAndEndsTheProgram) {
    Form11& f = *rig.form;
    chooseDeviceAndFile();
    f.cmdDo.click();
    rig.rt.advance(300);
    ASSERT_TRUE(f.onCloseRequest());
    EXPECT_TRUE(rig.rt.processEnded());
    EXPECT_FALSE(f.IsRecording());
    const std::string file = rig.read(rig.dir.file("out.wav"));
    ASSERT_GT(file.size(), 46u);
    // The RIFF size is the file size less 8 and the data size is the file size less 46, so both
    // headers were patched on the close.
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, 42), file.size() - 46);
    EXPECT_EQ(rig.hostCalls("SetPTT"), std::vector<std::string>{"Form11 SetPTT false"});
    EXPECT_EQ(rig.hostCalls("SetBusy"), std::vector<std::string>{"Form11 SetBusy false"});
    EXPECT_TRUE(rig.rt.boxes.empty());
}

// The second FinishRecording call must leave the already finished file intact.
TEST_F(Recording, FinishingAtTheProgramsEndLeavesACompleteFile) {
    Form11& f = *rig.form;
    chooseDeviceAndFile();
    f.cmdDo.click();
    rig.rt.advance(200);
    f.FinishRecording();
    f.FinishRecording();
    const std::string file = rig.read(rig.dir.file("out.wav"));
    EXPECT_EQ(le32(file, 42), file.size() - 46);
    EXPECT_GT(file.size(), 46u);
}

// The rate box keeps its old text when an edit would give more than five characters or a
// non-digit. Only a choice made from the list opens the format chooser.
TEST_F(Recording, RateBoxTakesFiveDigitsAndListChoicesOpenTheChooser) {
    Form11& f = *rig.form;
    f.cboSamplerate.setText("4410");
    f.cboSamplerate.setText("44100");
    f.cboSamplerate.setText("441000");  // a sixth digit
    EXPECT_EQ(f.cboSamplerate.text(), "44100");
    f.cboSamplerate.setText("4410x");
    EXPECT_EQ(f.cboSamplerate.text(), "44100");
    f.cboSamplerate.setText("4410");  // backspace
    EXPECT_EQ(f.cboSamplerate.text(), "4410");
    // Typed text neither opens the chooser nor changes the effects' rate.
    f.cboSamplerate.setText("22050");  // typed: nothing opens
    EXPECT_TRUE(rig.dialogs.empty());
    EXPECT_EQ(f.effects()->samplerate(), 44100);

    // List index 3 is "8000". The effects take the new rate even though the rig's default answer
    // of -1 cancels the chooser.
    f.cboSamplerate.setListIndex(3);  // chosen from the list
    EXPECT_EQ(rig.dialogs, std::vector<std::string>{"Select WAV output format over Form11"});
    EXPECT_EQ(f.effects()->samplerate(), 8000);
    EXPECT_EQ(f.txtWAVFmt.text(), "PCM - 44.1 kHz 16 Bit Stereo");  // cancelled: the old target stays
    // Toggling stereo opens the chooser too; it is cancelled again, but the effects still switch
    // to one channel.
    f.chkStereo.click();
    EXPECT_EQ(rig.dialogs.size(), 2u);
    EXPECT_EQ(f.effects()->Channels(), 1);
    rig.chooserAnswer = 0;
    f.cmdSelFmt.click();
    EXPECT_EQ(f.txtWAVFmt.text(), f.encoder()->FormatTag() + " - " + f.encoder()->FormatID());
}

// Browsing appends ".wav" unless the name already ends in it, in any letter case. Each effect box
// toggles its own bit in EffectsUsed.
TEST_F(Recording, BrowsingAddsTheExtensionAndEffectsSwitchBits) {
    Form11& f = *rig.form;
    struct Case {
        std::string answer, shown;
    };
    // The last case answers with an empty name, the cancel, which leaves the previous text in
    // place.
    for (const Case& c : std::vector<Case>{{"/tmp/take", "/tmp/take.wav"},
                                           {"/tmp/TAKE.WAV", "/tmp/TAKE.WAV"},
                                           {"/tmp/a.wav.mp3", "/tmp/a.wav.mp3.wav"},
                                           {"", "/tmp/a.wav.mp3.wav"}}) {
        rig.outputAnswer = c.answer;
        f.cmdBrowse.click();
        EXPECT_EQ(f.txtFile.text(), c.shown);
    }
    EXPECT_EQ(rig.dialogs.front(), "output Wave ACM Encoder (*.wav)|*.wav");

    // Box n toggles bit 1 << n: boxes 1 and 3 give 2 | 8; unticking 1 and ticking 2 give 8 | 4.
    f.chkFX(1).click();
    f.chkFX(3).click();
    EXPECT_EQ(f.effects()->EffectsUsed(), 2 | 8);
    f.chkFX(1).click();
    f.chkFX(2).click();
    EXPECT_EQ(f.effects()->EffectsUsed(), 8 | 4);
    f.cmdFXOpts.click();
    EXPECT_TRUE(f.fxOptions().isVisible());
    EXPECT_EQ(f.fxOptions().owner(), &f);
}

// The amplifier's gain must appear in the live sample block and, byte for byte, in the written
// file.
TEST_F(Recording, EffectsReachTheFileAndTheDisplays) {
    Form11& f = *rig.form;
    chooseDeviceAndFile();
    f.chkFX(2).click();  // amplifier, +3 dB
    f.cmdDo.click();
    rig.rt.advance(100);
    const auto& block = f.sampleBlock();
    ASSERT_EQ(block.size(), 5120u);
    // 10^(3/20) is about 1.4125, so 700 becomes 988.8, which rounds to 989.
    EXPECT_EQ(block[100], static_cast<std::int16_t>(std::rint(700 * std::pow(10.0f, 3 / 20.0f))));
    // The level bars: the stereo peaks, each as wide as its share of the picture.
    EXPECT_FALSE(f.picVUL.ops().empty());
    EXPECT_FALSE(f.picAmpl.ops().empty());
    f.cmdDo.click();
    const std::string file = rig.read(rig.dir.file("out.wav"));
    std::int16_t s100 = 0;
    // Sample 100 of stereo 16-bit data starts 200 bytes past the 46-byte header.
    std::memcpy(&s100, file.data() + 46 + 200, 2);
    EXPECT_EQ(s100, block[100]);
}

// Mono source at 8 kHz: half a second of silence, then a square wave at ±16384, half of full
// scale.
TEST(RecorderWindow, MonoBarsShowOneLevelAndSilenceLeavesThemEmpty) {
    testing::TempDir tmp;
    std::vector<std::int16_t> sound(8000, 0);
    for (std::size_t i = 4000; i < sound.size(); ++i) sound[i] = (i % 2) ? 16384 : -16384;
    writeWav(tmp.file("m.wav"), sound, 8000, 1);
    RecorderRig rig({tmp.file("m.wav")});
    Form11& f = *rig.form;
    f.chkStereo.click();
    f.cboSamplerate.setText("8000");
    // Picks 8 kHz mono PCM as the target, so the capture is written without conversion.
    rig.chooseSourcePcm();
    f.cboDev.setListIndex(0);
    f.txtFile.setText(rig.dir.file("m-out.wav"));
    f.cmdDo.click();
    ASSERT_TRUE(f.IsRecording());
    // At 400 ms only silence has arrived, so no bar is filled.
    rig.rt.advance(400);  // silence so far
    auto barWidth = [](const Picture& p) {
        int w = 0;
        for (const auto& op : p.ops())
            if (op.kind == PictureOp::Kind::Fill) w = std::max(w, op.x2 - op.x1);
        return w;
    };
    EXPECT_EQ(barWidth(f.picVUL), 0);
    rig.rt.advance(900);
    EXPECT_EQ(barWidth(f.picVUL), barWidth(f.picVUR));
    // In the loud half both bars show the single mono level, half the picture's width to match
    // half of full scale.
    EXPECT_EQ(barWidth(f.picVUL), static_cast<int>(f.picVUL.scaleWidth() / 2));
}

// 12000 samples at 4 kHz is three seconds. Each 5120-sample buffer holds more than a second of it,
// and all of it must still reach the file.
TEST(RecorderWindow, LowRatesRecordWhateverTheBufferHolds) {
    testing::TempDir tmp;
    // Three seconds at 4 kHz mono, converted to the default target: each 10240-byte capture buffer
    // holds more than a second of this rate.
    writeWav(tmp.file("low.wav"), ramp(12000), 4000, 1);
    RecorderRig rig({tmp.file("low.wav")}, {}, {makeSoxrRateConverter, {}});
    Form11& f = *rig.form;
    // The stereo click opens the chooser, which the rig cancels, so the target stays 44.1 kHz
    // stereo and soxr converts to it; hence about 3 * 176400 data bytes, within 3%.
    f.chkStereo.click();
    f.cboSamplerate.setText("4000");
    f.cboDev.setListIndex(0);
    f.txtFile.setText(rig.dir.file("low-out.wav"));
    f.cmdDo.click();
    ASSERT_TRUE(f.IsRecording()) << ::testing::PrintToString(rig.boxes());
    rig.rt.advance(4000);
    f.cmdDo.click();
    const std::string file = rig.read(rig.dir.file("low-out.wav"));
    EXPECT_NEAR(static_cast<double>(file.size()), 46 + 3 * 176400, 176400 * 0.03);
    EXPECT_TRUE(rig.rt.boxes.empty());
}

// The rate box's top, 96000 Hz, records (into the default 44.1 kHz target); one more opens no file.
TEST(RecorderWindow, RecordsAtTheTopRateAndRefusesOneAbove) {
    testing::TempDir tmp;
    writeWav(tmp.file("fast.wav"), ramp(96000 * 2), 96000, 2);  // one second
    // A fresh rig for each rate keeps the first run's file and boxes out of the second.
    for (const char* rate : {"96000", "96001"}) {
        SCOPED_TRACE(rate);
        RecorderRig rig({tmp.file("fast.wav")}, {}, {makeSoxrRateConverter, {}});
        Form11& f = *rig.form;
        f.cboSamplerate.setText(rate);
        f.cboDev.setListIndex(0);
        f.txtFile.setText(rig.dir.file("out.wav"));
        f.cmdDo.click();
        if (std::string(rate) == "96001") {
            EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Could not init the encoder!"});
            EXPECT_FALSE(std::filesystem::exists(rig.dir.file("out.wav")));
            continue;
        }
        ASSERT_TRUE(f.IsRecording()) << ::testing::PrintToString(rig.boxes());
        EXPECT_EQ(f.effects()->samplerate(), 96000);
        rig.rt.advance(2000);
        f.cmdDo.click();
        const std::string file = rig.read(rig.dir.file("out.wav"));
        EXPECT_NEAR(static_cast<double>(file.size()), 46 + 176400, 176400 * 0.03);
        EXPECT_TRUE(rig.rt.boxes.empty());
    }
}

// Recording into a file whose disk takes no more.
struct FullDisk : Recording {
    // /dev/full opens, but every write to it fails for lack of space, so the encoder starts and
    // later writes fail.
    void startRecording() {
        rig.form->cboDev.setListIndex(0);
        rig.form->txtFile.setText("/dev/full");
        rig.form->cmdDo.click();
    }
};

// The write error may already have stopped the recording, so the button is clicked only if it is
// still running. Either way, exactly one box must appear.
TEST_F(FullDisk, StopsTheRecordingWithItsMessage) {
    Form11& f = *rig.form;
    startRecording();
    rig.rt.advance(2000);
    if (f.IsRecording()) f.cmdDo.click();
    EXPECT_FALSE(f.IsRecording());
    EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Write error (no disk space left?)!"});
    EXPECT_EQ(f.cmdDo.caption(), "Start recording");
}

// Stopped before any sound reached the file, the recording still cannot be finished on a full disk:
// the Record button and the window's close box both say so.
TEST_F(FullDisk, AFileThatCannotBeFinishedIsReportedByEveryStop) {
    // Both stop routes run in the same rig, one after the other; the boxes are cleared before each
    // run.
    const std::pair<const char*, std::function<void(Form11&)>> stops[] = {
        {"Record button", [](Form11& f) { f.cmdDo.click(); }},
        {"close box", [](Form11& f) { f.onCloseRequest(); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        rig.rt.boxes.clear();
        startRecording();
        ASSERT_TRUE(rig.form->IsRecording()) << ::testing::PrintToString(rig.boxes());
        stop(*rig.form);
        EXPECT_FALSE(rig.form->IsRecording());
        EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Write error (no disk space left?)!"});
    }
}

// The program ends while a recording is under way: finishing the file on the way out fails, and that
// is said on an ERROR line (no box can be answered any more).
TEST_F(FullDisk, AFailureToFinishTheRecordingAtTheProgramsEndIsReported) {
    Form11& f = *rig.form;
    startRecording();
    ASSERT_TRUE(f.IsRecording()) << ::testing::PrintToString(rig.boxes());
    ::testing::internal::CaptureStderr();
    // Ending the process while recording finishes the file on the way out. The failure shows as an
    // ERROR line on stderr, and no box is raised.
    rig.rt.endProcess(0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.rt.processEnded());
    EXPECT_FALSE(f.IsRecording());
    EXPECT_NE(err.find("ERROR Form11: Write error (no disk space left?)!\n"), std::string::npos) << err;
    EXPECT_TRUE(rig.rt.boxes.empty());
}

// The capture factory keeps a raw pointer to the FakeCapture it hands over, so the test can
// inspect the mixer after the rig takes ownership.
TEST(RecorderWindow, DeviceLineAndGain) {
    FakeCapture* cap = nullptr;
    RecorderRig rig({}, [&cap](Runtime&) {
        auto c = std::make_unique<FakeCapture>();
        FakeMixer m;
        m.lines = {{"Microphone"}, {"Line In", kLineSrcLine}};
        m.lines[0].volume[0] = 13107;
        m.selector = {0, 1};  // line 0 on
        c->mixers[0] = m;
        cap = c.get();
        return c;
    });
    Form11& f = *rig.form;
    EXPECT_EQ(f.cboDev.items(), (std::vector<std::string>{"Card One", "Card Two"}));
    f.cboDev.setListIndex(0);
    EXPECT_EQ(f.cboRecLine.items(), (std::vector<std::string>{"Microphone", "Line In"}));
    EXPECT_EQ(f.cboRecLine.listIndex(), 0);
    EXPECT_TRUE(f.sldVol.enabled());
    EXPECT_EQ(f.sldVol.value(), 13107);
    // 13107 out of 65535 is 20%.
    EXPECT_EQ(f.lblVolPer.caption(), "20%");
    f.sldVol.scroll(65535);
    EXPECT_EQ(cap->mixers[0].lines[0].volume[1], 65535);
    EXPECT_EQ(f.lblVolPer.caption(), "100%");
    f.cboRecLine.setListIndex(1);
    EXPECT_EQ(cap->mixers[0].selector, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(f.sldVol.value(), 0);
    EXPECT_EQ(f.lblVolPer.caption(), "0%");
    EXPECT_TRUE(rig.rt.boxes.empty());

    // Only device 0 has a mixer, so device 1 is refused, its line list is emptied and the slider
    // is disabled.
    f.cboDev.setListIndex(1);  // a card whose mixer cannot be opened
    EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Couldn't select device!"});
    EXPECT_TRUE(f.cboRecLine.items().empty());
    EXPECT_FALSE(f.sldVol.enabled());

    // A line the mixer's selector does not hold cannot be chosen, and the window says so.
    f.cboDev.setListIndex(0);
    rig.rt.boxes.clear();
    // Without a selector, the line choice fails and the window reports it in a box.
    cap->mixers[0].hasSelector = false;
    f.cboRecLine.setListIndex(1);
    EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Couldn't select mixer line!"});
}

// The playback tab drives the NotingPlayer; the player log records each render, run, position and
// release.
TEST(RecorderWindow, PlaybackTabPlaysLocallyAndRecordingStopsIt) {
    testing::TempDir tmp;
    writeWav(tmp.file("one.wav"), ramp(100), 44100, 1);
    RecorderRig rig;
    Form11& f = *rig.form;
    // With no file named, Play shows a box titled "Error" and calls no player.
    f.Command3.click();  // the design text names no file
    EXPECT_EQ(rig.boxes(), std::vector<std::string>{"Please select a file"});
    EXPECT_EQ(rig.rt.boxes[0].title, "Error");
    writeWav(tmp.file("undecodable.wav"), ramp(100), 44100, 1);
    f.txtFile2.setText(tmp.file("undecodable.wav"));
    ::testing::internal::CaptureStderr();
    // A render failure goes to stderr twice: once as the ERROR log line and once as the MSGBOX
    // line of the box it raises.
    f.Command3.click();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR Form11 LoadFile: " + tmp.file("undecodable.wav") + ": no decoder\n"
              "MSGBOX Error: Render error no rendering device found\n");
    rig.rt.boxes.clear();
    rig.player.clear();
    rig.openAnswer = tmp.file("one.wav");
    f.Command4.click();
    EXPECT_EQ(f.txtFile2.text(), tmp.file("one.wav"));
    EXPECT_EQ(rig.dialogs.back(), "open *.wav, *.mp2, *.mp3, *.avi, *.mid|*.wav;*.mp2;*.mp3;*.avi;*.mid");
    // The 61.6 s duration shows as 00:01:01, while the position bar's maximum is 62.
    EXPECT_EQ(f.Text3.text(), "00:01:01");
    EXPECT_EQ(f.H1.max(), 62);
    EXPECT_EQ(rig.player, std::vector<std::string>{"render"});
    f.Command3.click();
    // Play releases the file that Browse loaded, renders it again, runs it and rewinds to 0.
    EXPECT_EQ(rig.player, (std::vector<std::string>{"render", "release", "render", "run", "position 0"}));
    rig.rt.advance(20);
    EXPECT_EQ(f.Text2.text(), "00:00:00");
    EXPECT_EQ(f.Text4.text(), "00:01:01");
    // Starting a recording releases the player before anything else.
    f.cmdDo.click();  // the record button releases the playback first
    EXPECT_EQ(rig.player.back(), "release");
    // Playback keys nothing.
    EXPECT_TRUE(rig.hostCalls("SetPTT").empty());
}

}  // namespace
}  // namespace tarnwick::test
