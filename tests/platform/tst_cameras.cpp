// GLib's headers use Qt's keywords as names: they come first.
#ifdef ORVELLA_HAVE_RTSP_SERVER
#include "localrtspserver.h"
#endif

#include "capturetest.h"
#include "escapi.h"
#include "mjpegserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <gst/gst.h>

#include <atomic>

// The cameras people have, through the real capture library: web cameras
// served by the test on 127.0.0.1, video files the test makes, the cameras
// file, and a device list that keeps its order.
class tst_Cameras : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void mjpegCameraPlaysAndComesBack();
    void stalledCameraIsReopened();
    void webCameraLogsIn_data();
    void webCameraLogsIn();
    void otherWebAddressesPlay_data();
    void otherWebAddressesPlay();
    void rtspCameraPlays_data();
    void rtspCameraPlays();
    void fileLoops_data();
    void fileLoops();
    void missingDecoderIsNamed();
    void camerasFile();
    void deviceListKeepsItsOrder();

private:
    bool makeClip(const QString &path, const QByteArray &encoder);
    QTemporaryDir m_dir;
    int m_opened = -1;
};

namespace
{

// Asks for a frame and runs the event loop until it is in.
bool frameArrives(int device, int timeoutMs = 3000)
{
    doCapture(device);
    return QTest::qWaitFor([device] { return isCaptureDone(device) != 0; }, timeoutMs);
}

bool near(unsigned int word, QRgb colour, int tolerance)
{
    return qAbs(qRed(word) - qRed(colour)) <= tolerance &&
           qAbs(qGreen(word) - qGreen(colour)) <= tolerance &&
           qAbs(qBlue(word) - qBlue(colour)) <= tolerance;
}

// Takes frames until one shows the colour.
bool colourArrives(int device, const GuardedFrame &frame, QRgb colour, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            if (!isCaptureDone(device))
                return false;
            if (near(frame.words[1000], colour, 12))
                return true;
            doCapture(device);
            return false;
        },
        timeoutMs);
}

QByteArray deviceName(int device)
{
    char name[512];
    getCaptureDeviceName(device, name, sizeof name);
    return name;
}

} // namespace

void tst_Cameras::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    initCOM();
    gst_init(nullptr, nullptr);
}

void tst_Cameras::cleanup()
{
    if (m_opened >= 0)
        deinitCapture(m_opened);
    m_opened = -1;
}

bool tst_Cameras::makeClip(const QString &path, const QByteArray &encoder)
{
    // One second at ten frames a second, every frame different.
    return runToEnd("videotestsrc num-buffers=10 pattern=snow ! "
                    "video/x-raw,width=160,height=120,framerate=10/1 ! " +
                    encoder + " ! filesink location=" + path.toUtf8());
}

void tst_Cameras::mjpegCameraPlaysAndComesBack()
{
    MjpegServer server;
    server.setColour(QColor(0x20, 0x90, 0xd0));
    QVERIFY(server.listen());
    const QByteArray address =
        "http://user:secret@127.0.0.1:" + QByteArray::number(server.port()) + "/video.mjpg";

    StderrCapture errors;
    const int device = useCaptureSources("Porch=" + address);
    GuardedFrame frame(480, 320);
    QVERIFY(openCamera(device, &frame.params));
    m_opened = device;
    QVERIFY(frameArrives(device));
    QVERIFY(near(frame.words[1000], qRgb(0x20, 0x90, 0xd0), 12));

    // The camera goes away: a line says so, and the request stays open.
    const quint16 port = server.port();
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(errors.text().contains("orvella: camera \"Porch\" stopped"), 8000);
    char text[512];
    getCaptureErrorText(device, text, sizeof text);
    QVERIFY2(QByteArray(text).startsWith("camera \"Porch\" stopped, trying again every 2 s: "),
             text);
    doCapture(device);
    QVERIFY(!QTest::qWaitFor([device] { return isCaptureDone(device) != 0; }, 300));

    // Back on the same address with another picture.
    server.setColour(QColor(0xe0, 0x40, 0x20));
    QVERIFY(server.listen(port));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(colourArrives(device, frame, qRgb(0xe0, 0x40, 0x20), 8000));
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(errors.text().contains("orvella: camera \"Porch\" is running again\n"));
    QVERIFY(!errors.text().contains("secret"));
    // Well again: nothing to tell.
    QCOMPARE(getCaptureErrorText(device, text, sizeof text), 0);
    QCOMPARE(text[0], '\0');
    QVERIFY(frame.guardIntact());
}

// A camera that keeps its connection open but sends nothing more is taken
// for lost and reopened; closing it meanwhile does not wait on the network.
void tst_Cameras::stalledCameraIsReopened()
{
    MjpegServer server;
    QVERIFY(server.listen());
    StderrCapture errors;
    const int device = useCaptureSources(
        "Shed=http://127.0.0.1:" + QByteArray::number(server.port()) + "/video.mjpg");
    GuardedFrame frame(480, 320);
    QVERIFY(openCamera(device, &frame.params));
    m_opened = device;
    QVERIFY(frameArrives(device));

    server.setStalled(true);
    QTRY_VERIFY_WITH_TIMEOUT(errors.text().contains("orvella: camera \"Shed\" stopped"), 10000);
    server.setColour(QColor(0xe0, 0x40, 0x20));
    server.setStalled(false);
    QVERIFY(colourArrives(device, frame, qRgb(0xe0, 0x40, 0x20), 10000));
    QVERIFY(errors.text().contains("orvella: camera \"Shed\" is running again\n"));

    // Closed while the stream is stalled, once the frames on their way are in.
    server.setStalled(true);
    QVERIFY(QTest::qWaitFor([device] { return !frameArrives(device, 400); }, 3000));
    QElapsedTimer closing;
    closing.start();
    deinitCapture(device);
    m_opened = -1;
    // Well under the stream's read timeout.
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(frame.guardIntact());
}

void tst_Cameras::webCameraLogsIn_data()
{
    QTest::addColumn<QByteArray>("login");  // in the address
    QTest::addColumn<QByteArray>("reason"); // why it did not start; empty: it plays

    QTest::newRow("right password") << QByteArray("user:s%3Acret") << QByteArray();
    QTest::newRow("wrong password") << QByteArray("user:wrong") << QByteArray("Unauthorized (401)");
    QTest::newRow("no login") << QByteArray() << QByteArray("Unauthorized (401)");
}

// The login in a web camera's address answers the server's request for one;
// a refused login is told as the server's answer, without the password.
void tst_Cameras::webCameraLogsIn()
{
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, reason);

    MjpegServer server;
    server.setLogin("user:s:cret");
    QVERIFY(server.listen());
    StderrCapture errors;
    const int device =
        useCaptureSources("Gate=http://" + (login.isEmpty() ? "" : login + "@") +
                          "127.0.0.1:" + QByteArray::number(server.port()) + "/video.mjpg");
    GuardedFrame frame(480, 320);
    const bool opened = openCamera(device, &frame.params);
    if (opened)
        m_opened = device;
    QCOMPARE(opened, reason.isEmpty());
    if (opened) {
        QVERIFY(frameArrives(device));
        return;
    }
    QVERIFY2(errors.text().contains("orvella: camera \"Gate\" did not start: " + reason),
             errors.text().constData());
    QVERIFY(!errors.text().contains("wrong"));
}

void tst_Cameras::otherWebAddressesPlay_data()
{
    QTest::addColumn<QByteArray>("pictures"); // the stream's picture format, or
    QTest::addColumn<QByteArray>("encoder");  // a clip served as a file

    QTest::newRow("PNG pictures") << QByteArray("PNG") << QByteArray();
    QTest::newRow("DivX AVI file") << QByteArray() << QByteArray("avenc_mpeg4 ! avimux");
}

// Web cameras of JPEG pictures take a way of their own; pictures of another
// format and video files at a web address are decoded as any address is.
void tst_Cameras::otherWebAddressesPlay()
{
    QFETCH(QByteArray, pictures);
    QFETCH(QByteArray, encoder);

    MjpegServer server;
    server.setColour(QColor(0x20, 0x90, 0xd0));
    if (!pictures.isEmpty()) {
        server.setPictureFormat(pictures);
    } else {
        const QString path = m_dir.filePath("served.avi");
        QVERIFY(makeClip(path, encoder));
        QFile clip(path);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        server.serveFile("video/x-msvideo", clip.readAll());
    }
    QVERIFY(server.listen());
    const int device =
        useCaptureSources("Web=http://127.0.0.1:" + QByteArray::number(server.port()) + "/video");
    GuardedFrame frame(480, 320);
    QVERIFY(openCamera(device, &frame.params));
    m_opened = device;
    QVERIFY(frameArrives(device));
    if (!pictures.isEmpty())
        QVERIFY(near(frame.words[1000], qRgb(0x20, 0x90, 0xd0), 12));
    QVERIFY(frame.guardIntact());
}

void tst_Cameras::rtspCameraPlays_data()
{
    QTest::addColumn<bool>("tcpOnly");

    QTest::newRow("UDP") << false;
    QTest::newRow("TCP only") << true;
}

void tst_Cameras::rtspCameraPlays()
{
#ifdef ORVELLA_HAVE_RTSP_SERVER
    QFETCH(bool, tcpOnly);
    QVERIFY2(gst_element_factory_find("x264enc"), "x264enc: gstreamer1.0-plugins-ugly");
    LocalRtspServer server(
        "( videotestsrc is-live=true pattern=solid-color foreground-color=0xff3080c0 ! "
        "video/x-raw,width=320,height=240,framerate=15/1 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
        "rtph264pay name=pay0 pt=96 config-interval=1 )",
        tcpOnly);
    QVERIFY(server.listening());
    const std::string address = server.address();
    const QByteArray withUser =
        QByteArray::fromStdString(address.substr(0, 7) + "viewer:secret@" + address.substr(7));

    StderrCapture errors;
    const int device = useCaptureSources("Door=" + withUser);
    GuardedFrame frame(480, 320);
    QCOMPARE(initCapture(device, &frame.params), 1);
    m_opened = device;
    // The decoder may show grey until its first whole picture is in.
    const unsigned int &centre = frame.words[160 * 480 + 240];
    QVERIFY(frameArrives(device));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     if (!isCaptureDone(device))
                         return false;
                     if (near(centre, qRgb(0x30, 0x80, 0xc0), 16))
                         return true;
                     doCapture(device);
                     return false;
                 },
                 10000),
             qPrintable(QString::number(centre, 16)));
    QVERIFY(frame.guardIntact());
    QVERIFY(!errors.text().contains("secret"));
#else
    QSKIP("built without the RTSP server library (libgstrtspserver-1.0-dev)");
#endif
}

void tst_Cameras::fileLoops_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("encoder");

    QTest::newRow("H.264 MP4") << "clip.mp4"
                               << QByteArray("x264enc speed-preset=ultrafast ! mp4mux");
    QTest::newRow("DivX AVI") << "clip.avi" << QByteArray("avenc_mpeg4 ! avimux");
    // JPEG pictures are handed over undecoded and decoded as they are taken.
    QTest::newRow("Motion JPEG AVI") << "mjpeg.avi" << QByteArray("jpegenc ! avimux");
}

void tst_Cameras::fileLoops()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, encoder);

    const QString path = m_dir.filePath(file);
    QVERIFY2(makeClip(path, encoder), encoder.constData());
    const int device = useCaptureSources("Clip=" + QUrl::fromLocalFile(path).toEncoded());
    GuardedFrame frame(480, 320);
    QCOMPARE(initCapture(device, &frame.params), 1);
    m_opened = device;

    // Two and a half times the clip's length, each frame new: a clip that
    // did not loop would stop at ten frames, one played as fast as it
    // decodes would be through in far less time.
    QElapsedTimer timer;
    timer.start();
    std::vector<unsigned int> previous;
    for (int frames = 0; frames < 25; ++frames) {
        QVERIFY(frameArrives(device, 5000));
        QVERIFY(frame.words != previous);
        previous = frame.words;
    }
    QVERIFY2(timer.elapsed() > 2000, qPrintable(QString::number(timer.elapsed())));
}

void tst_Cameras::missingDecoderIsNamed()
{
    // A DivX AVI whose video is marked with a code no decoder knows.
    const QString path = m_dir.filePath("unknown.avi");
    QVERIFY(makeClip(path, "avenc_mpeg4 ! avimux"));
    QFile clip(path);
    QVERIFY(clip.open(QIODevice::ReadWrite));
    QByteArray bytes = clip.readAll();
    QCOMPARE(bytes.count("DIVX"), 2);
    bytes.replace("DIVX", "ORVL");
    QVERIFY(clip.seek(0));
    QCOMPARE(clip.write(bytes), qint64(bytes.size()));
    clip.close();

    StderrCapture errors;
    const int device = useCaptureSources("Unknown=" + QUrl::fromLocalFile(path).toEncoded());
    GuardedFrame frame(480, 320);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(initCapture(device, &frame.params), 0);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(errors.text().contains("orvella: camera \"Unknown\" did not start: Your GStreamer "
                                    "installation is missing a plug-in. (video/x-avi-unknown"),
             errors.text().constData());
}

void tst_Cameras::camerasFile()
{
    QVERIFY(QDir().mkpath(m_dir.filePath("config/orvella")));
    QFile file(m_dir.filePath("config/orvella/cameras"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# cameras of the house\n"
               "Hall=videotestsrc pattern=ball\n"
               "\n"
               "   # Attic=demo\n"
               "a line without an equals sign\n"
               "=rtsp://user:secret@127.0.0.1:9/cam\n"
               "Garden = demo \n");
    file.close();

    StderrCapture errors;
    qputenv("ORVELLA_CAPTURE_SOURCES", "Shed=videotestsrc");
    const int count = countCaptureDevices();
    QVERIFY(count >= 3);
    QCOMPARE(deviceName(count - 3), QByteArray("Hall"));
    QCOMPARE(deviceName(count - 2), QByteArray("Garden"));
    QCOMPARE(deviceName(count - 1), QByteArray("Shed"));

    const QByteArray text = errors.text();
    const QByteArray path = file.fileName().toUtf8();
    QVERIFY2(text.contains("orvella: " + path +
                           " line 5 skipped, expected Name=description: a "
                           "line without an equals sign\n"),
             text.constData());
    QVERIFY(text.contains("orvella: " + path +
                          " line 6 skipped, the name before '=' is empty: "
                          "=rtsp://user:***@127.0.0.1:9/cam\n"));
    QCOMPARE(text.count('\n'), 2);

    // Counting again lists nothing twice and reports nothing twice.
    QCOMPARE(countCaptureDevices(), count);
    QCOMPARE(errors.text().count('\n'), 2);

    // The garden camera plays.
    GuardedFrame frame(480, 320);
    QCOMPARE(initCapture(count - 2, &frame.params), 1);
    m_opened = count - 2;
    QVERIFY(frameArrives(count - 2));
    QVERIFY(QFile::remove(file.fileName()));
}

void tst_Cameras::deviceListKeepsItsOrder()
{
    qputenv("ORVELLA_CAPTURE_SOURCES", "First=videotestsrc;Second=demo");
    const int count = countCaptureDevices();
    const int second = count - 1;
    QCOMPARE(deviceName(second), QByteArray("Second"));
    GuardedFrame frame(480, 320);
    QCOMPARE(initCapture(second, &frame.params), 1);
    m_opened = second;
    QVERIFY(frameArrives(second));

    // A source added in front is listed after the known ones.
    qputenv("ORVELLA_CAPTURE_SOURCES", "Zero=videotestsrc pattern=ball;First=videotestsrc;"
                                       "Second=demo");
    QCOMPARE(countCaptureDevices(), count + 1);
    QCOMPARE(deviceName(count - 2), QByteArray("First"));
    QCOMPARE(deviceName(second), QByteArray("Second"));
    QCOMPARE(deviceName(count), QByteArray("Zero"));
    QVERIFY(frameArrives(second));

    // One that goes away keeps its place.
    qunsetenv("ORVELLA_CAPTURE_SOURCES");
    QCOMPARE(countCaptureDevices(), count + 1);
    QCOMPARE(deviceName(second), QByteArray("Second"));
    QVERIFY(frameArrives(second));
}

QTEST_GUILESS_MAIN(tst_Cameras)
#include "tst_cameras.moc"
