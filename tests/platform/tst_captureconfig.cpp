#include "cameraentries.h"
#include "capturesources.h"
#include "debianpackage.h"
#include "secretmask.h"

#include <QtTest>

// The capture library's pure helpers: the cameras file parser, the kind of
// source an entry makes, the device list that keeps its order, password
// masking and the package hints.
class tst_CaptureConfig : public QObject
{
    Q_OBJECT

private slots:
    void parsesEntries_data();
    void parsesEntries();
    void sourceKinds_data();
    void sourceKinds();
    void mergeKeepsIndexes();
    void masksPasswords_data();
    void masksPasswords();
    void namesPackages_data();
    void namesPackages();
};

void tst_CaptureConfig::parsesEntries_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QStringList>("entries"); // "name|description"
    QTest::addColumn<QStringList>("bad");     // "number|problem|text"

    QTest::newRow("empty") << QByteArray() << '\n' << QStringList() << QStringList();
    QTest::newRow("file") << QByteArray("# a comment\n"
                                        "Door=rtsp://u:p@10.0.0.2/stream1\r\n"
                                        "\n"
                                        "  \t\n"
                                        "  # Porch=demo\n"
                                        "no equals\n"
                                        "  Porch = http://10.0.0.3/video.mjpg?a=b  \n"
                                        "=demo\n"
                                        "Empty=  \n"
                                        "Last=demo")
                          << '\n'
                          << QStringList{"Door|rtsp://u:p@10.0.0.2/stream1",
                                         "Porch|http://10.0.0.3/video.mjpg?a=b", "Last|demo"}
                          << QStringList{"6|expected Name=description|no equals",
                                         "8|the name before '=' is empty|=demo",
                                         "9|the description after '=' is empty|Empty="};
    QTest::newRow("variable") << QByteArray("A=videotestsrc;;#B=demo;C=x=y;bad") << ';'
                              << QStringList{"A|videotestsrc", "C|x=y"}
                              << QStringList{"5|expected Name=description|bad"};
    QTest::newRow("separator only") << QByteArray("\n\n\n") << '\n'
                                    << QStringList() << QStringList();
    QTest::newRow("binary") << QByteArray("\0\xff=\x01\n", 5) << '\n'
                            << QStringList{QString::fromLatin1("\0\xff|\x01", 4)} << QStringList();
}

void tst_CaptureConfig::parsesEntries()
{
    QFETCH(QByteArray, text);
    QFETCH(char, separator);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, bad);

    const CameraEntries parsed = parseCameraEntries(text.toStdString(), separator);
    QStringList gotEntries;
    for (const CameraEntry &entry : parsed.entries) {
        const std::string both = entry.name + "|" + entry.description;
        gotEntries << QString::fromLatin1(both.data(), int(both.size()));
    }
    QStringList gotBad;
    for (const BadCameraEntry &entry : parsed.bad)
        gotBad << QString::number(entry.number) + "|" + QString::fromStdString(entry.problem) +
                      "|" + QString::fromStdString(entry.text);
    QCOMPARE(gotEntries, entries);
    QCOMPARE(gotBad, bad);
}

void tst_CaptureConfig::sourceKinds_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("loops");

    const int uri = int(CaptureSource::Kind::Uri);
    QTest::newRow("rtsp") << "rtsp://u:p@10.0.0.2/s" << uri << false;
    QTest::newRow("http") << "http://10.0.0.3/video.mjpg" << uri << false;
    QTest::newRow("https, upper case") << "HTTPS://cam.example/v" << uri << false;
    QTest::newRow("file") << "file:///home/me/clip.mp4" << uri << true;
    QTest::newRow("demo") << "demo" << int(CaptureSource::Kind::Demo) << false;
    QTest::newRow("pipeline") << "videotestsrc" << int(CaptureSource::Kind::Description) << true;
    QTest::newRow("pipeline naming an address") << "souphttpsrc location=http://x/ ! jpegdec"
                                                << int(CaptureSource::Kind::Description) << true;
}

void tst_CaptureConfig::sourceKinds()
{
    QFETCH(QString, description);
    QFETCH(int, kind);
    QFETCH(bool, loops);

    const CaptureSource source = userSource("Cam", description.toStdString());
    QCOMPARE(int(source.kind), kind);
    QCOMPARE(source.loops(), loops);
    QCOMPARE(QString::fromStdString(source.description), description);
}

void tst_CaptureConfig::mergeKeepsIndexes()
{
    const auto camera = [](const char *name, const char *node, const char *bus) {
        CaptureSource source;
        source.kind = CaptureSource::Kind::Device;
        source.name = name;
        source.description = node;
        source.busPath = bus;
        return source;
    };
    std::vector<CaptureSource> list;
    mergeSources(list, {camera("Webcam", "/dev/video0", "usb-1"),
                        camera("Webcam", "/dev/video2", "usb-2"), userSource("Door", "demo")});
    QCOMPARE(list.size(), std::size_t(3));

    // The first webcam is unplugged and comes back under another node; a
    // new camera and a new entry appear; the door entry goes away.
    mergeSources(list,
                 {camera("Webcam", "/dev/video2", "usb-2"), camera("Other", "/dev/video4", "usb-3"),
                  camera("Webcam", "/dev/video6", "usb-1"), userSource("Hall", "demo")});
    QCOMPARE(list.size(), std::size_t(5));
    QCOMPARE(QString::fromStdString(list[0].busPath), QString("usb-1"));
    QCOMPARE(QString::fromStdString(list[0].description), QString("/dev/video6"));
    QCOMPARE(QString::fromStdString(list[1].busPath), QString("usb-2"));
    QCOMPARE(QString::fromStdString(list[2].name), QString("Door"));
    QCOMPARE(QString::fromStdString(list[3].name), QString("Other"));
    QCOMPARE(QString::fromStdString(list[4].name), QString("Hall"));

    // Without a bus path the node is all there is to go by.
    mergeSources(list, {camera("Plain", "/dev/video8", ""), camera("Plain", "/dev/video8", "")});
    QCOMPARE(list.size(), std::size_t(6));
    mergeSources(list, {camera("Plain", "/dev/video9", "")});
    QCOMPARE(list.size(), std::size_t(7));

    // An entry changed in the cameras file is another camera.
    mergeSources(list, {userSource("Hall", "videotestsrc")});
    QCOMPARE(list.size(), std::size_t(8));
}

void tst_CaptureConfig::masksPasswords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    QTest::newRow("rtsp") << "Door=rtsp://user:secret@192.168.1.20/stream1"
                          << "Door=rtsp://user:***@192.168.1.20/stream1";
    QTest::newRow("no path") << "http://a:b@host"
                             << "http://a:***@host";
    QTest::newRow("port") << "http://a:b@host:8080/x"
                          << "http://a:***@host:8080/x";
    QTest::newRow("at in password") << "rtsp://admin:p@ss@10.0.0.1/s"
                                    << "rtsp://admin:***@10.0.0.1/s";
    QTest::newRow("two addresses") << "rtsp://a:1@h/x and http://b:2@k/y"
                                   << "rtsp://a:***@h/x and http://b:***@k/y";
    QTest::newRow("user only") << "rtsp://user@host/x"
                               << "rtsp://user@host/x";
    QTest::newRow("slash in password") << "rtsp://user:pa/ss@10.0.0.1/s"
                                       << "rtsp://user:***@10.0.0.1/s";
    QTest::newRow("port, no user") << "rtsp://host:554/x"
                                   << "rtsp://host:554/x";
    // Could be a password with '/' and '@' in it: masked rather than shown.
    QTest::newRow("at in query") << "rtsp://host:554/x?u=a@b"
                                 << "rtsp://host:***@b";
    QTest::newRow("user, port") << "rtsp://user@host:554/x"
                                << "rtsp://user@host:554/x";
    QTest::newRow("in quotes") << "uri \"http://u:pw@h/v\" failed"
                               << "uri \"http://u:***@h/v\" failed";
    QTest::newRow("nothing") << "videotestsrc ! x"
                             << "videotestsrc ! x";
    QTest::newRow("dangling") << "x://"
                              << "x://";
}

void tst_CaptureConfig::masksPasswords()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);

    QCOMPARE(QString::fromStdString(maskPasswords(text.toStdString())), masked);
}

void tst_CaptureConfig::namesPackages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("decoder");
    QTest::addColumn<QString>("package");

    QTest::newRow("libav decoder") << "avdec_h264" << false << "gstreamer1.0-libav";
    QTest::newRow("libav encoder") << "avenc_mpeg4" << false << "gstreamer1.0-libav";
    QTest::newRow("avi muxer is good") << "avimux" << false << "gstreamer1.0-plugins-good";
    QTest::newRow("parser") << "h264parse" << false << "gstreamer1.0-plugins-bad";
    QTest::newRow("x264") << "x264enc" << false << "gstreamer1.0-plugins-ugly";
    QTest::newRow("rtsp") << "rtspsrc" << false << "gstreamer1.0-plugins-good";
    QTest::newRow("unknown element") << "orvellasrc" << false << "";
    QTest::newRow("prefix alone") << "avdec_" << false << "";
    QTest::newRow("H.264") << "video/x-h264" << true << "gstreamer1.0-libav";
    QTest::newRow("MPEG-4") << "video/mpeg" << true << "gstreamer1.0-libav";
    QTest::newRow("JPEG") << "image/jpeg" << true << "gstreamer1.0-plugins-good";
    QTest::newRow("unknown type") << "video/x-avi-unknown" << true << "";
}

void tst_CaptureConfig::namesPackages()
{
    QFETCH(QString, name);
    QFETCH(bool, decoder);
    QFETCH(QString, package);

    const std::string key = name.toStdString();
    QCOMPARE(QString::fromStdString(decoder ? packageForDecoder(key) : packageForElement(key)),
             package);
}

QTEST_GUILESS_MAIN(tst_CaptureConfig)
#include "tst_captureconfig.moc"
