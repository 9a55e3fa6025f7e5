#include "mail/mail_delivery.h"
#include "mail/test_smtp_server.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace taurelin {
namespace {

using Kind = DeliveryOutcome::Kind;

// Lines that SMTP itself could mistake: a leading dot, a lone dot, a "From ".
const QByteArray kMessage =
    "From: Booking <booking@example.com>\r\nTo: guest@example.com\r\nSubject: Your stay\r\n"
    "\r\nFrom now on you are booked.\r\n.hidden line\r\n.\r\n..\r\nEnd\r\n";

SmtpSettings Settings(const QUrl& url, const QString& caFile = {}) {
  SmtpSettings settings;
  settings.url = url;
  settings.caFile = caFile;
  settings.timeoutSeconds = 5;
  return settings;
}

DeliveryOutcome Send(const SmtpSettings& settings,
                     const QStringList& to = {QStringLiteral("guest@example.com")},
                     const QByteArray& message = kMessage) {
  return SendBySmtp(settings, QStringLiteral("booking@example.com"), to, message);
}

QString WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  file.setPermissions(mode);
  return path;
}

// A loopback port where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

QUrl Url(const char* text) { return QUrl(QString::fromLatin1(text)); }

class Smtp : public ::testing::Test {
 protected:
  // Two throwaway CAs, each its own server certificate: servers show `cert`; a client that
  // trusts only `other` must refuse it.
  static void SetUpTestSuite() {
    certificates_ = new QTemporaryDir;
    for (const QString& name : {QStringLiteral("cert"), QStringLiteral("other")}) {
      const QString base = certificates_->filePath(name);
      QProcess openssl;
      openssl.start(QStringLiteral("openssl"),
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-days", "2", "-subj", "/CN=Taurelin test CA", "-addext",
                     "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2", "-keyout",
                     base + ".key", "-out", base + ".pem"});
      openssl.waitForFinished(20000);
    }
  }
  static void TearDownTestSuite() { delete certificates_; }

  void SetUp() override {
    if (TestSmtpServer::Python().isEmpty()) GTEST_SKIP() << "no python3 with aiosmtpd";
  }

  static QString Ca(const QString& name = QStringLiteral("cert")) {
    return certificates_->filePath(name + ".pem");
  }
  static QStringList Tls(const QString& mode) {
    return {"--tls", mode, "--cert", Ca(), "--key", certificates_->filePath("cert.key")};
  }
  static bool HaveCertificates() { return QFile::exists(Ca()) && QFile::exists(Ca("other")); }

  static QTemporaryDir* certificates_;
};

QTemporaryDir* Smtp::certificates_ = nullptr;

TEST_F(Smtp, DeliversToThisMachineExactlyAsComposed) {
  TestSmtpServer server;
  const QString why = server.start({});
  ASSERT_TRUE(why.isEmpty()) << why.toStdString();

  const DeliveryOutcome outcome =
      Send(Settings(server.url()), {"guest@example.com", "owner@example.com"});
  EXPECT_EQ(outcome.kind, Kind::kDelivered) << outcome.answer.toStdString();
  EXPECT_EQ(outcome.answer, "250 2.0.0 Ok: queued as 1");
  const QList<TestSmtpServer::Received> received = server.received();
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0].message, kMessage);
  EXPECT_EQ(received[0].envelope["from"].toString(), "booking@example.com");
  EXPECT_EQ(received[0].envelope["to"].toArray(),
            QJsonArray({"guest@example.com", "owner@example.com"}));
}

TEST_F(Smtp, VerifiesTheServerAgainstTheGivenCa) {
  if (!HaveCertificates()) GTEST_SKIP() << "openssl made no certificates";
  TestSmtpServer starttls;
  TestSmtpServer implicit;
  QString why = starttls.start(Tls("starttls")) + implicit.start(Tls("implicit"));
  ASSERT_TRUE(why.isEmpty()) << why.toStdString();

  EXPECT_EQ(Send(Settings(starttls.url(), Ca())).kind, Kind::kDelivered);
  EXPECT_EQ(Send(Settings(implicit.url("smtps"), Ca())).kind, Kind::kDelivered);
  ASSERT_EQ(starttls.received().size(), 1);
  ASSERT_EQ(implicit.received().size(), 1);
  EXPECT_TRUE(starttls.received()[0].envelope["tls"].toBool());
  EXPECT_EQ(implicit.received()[0].message, kMessage);

  for (TestSmtpServer* server : {&starttls, &implicit}) {
    const QString scheme = server == &implicit ? "smtps" : "smtp";
    const DeliveryOutcome refused = Send(Settings(server->url(scheme), Ca("other")));
    EXPECT_EQ(refused.kind, Kind::kPermanent) << refused.answer.toStdString();
    EXPECT_TRUE(refused.answer.contains("certificate")) << refused.answer.toStdString();
    EXPECT_EQ(server->received().size(), 1);
  }
}

TEST_F(Smtp, RequiresStartTlsForAnotherMachine) {
  if (!HaveCertificates()) GTEST_SKIP() << "openssl made no certificates";
  // 127.0.0.2 is loopback to Linux but not "this machine" to the rule.
  TestSmtpServer plain;
  TestSmtpServer starttls;
  const QString why = plain.start({}, "127.0.0.2") + starttls.start(Tls("starttls"), "127.0.0.2");
  if (!why.isEmpty()) GTEST_SKIP() << "no server on 127.0.0.2: " << why.toStdString();

  const DeliveryOutcome refused = Send(Settings(plain.url(), Ca()));
  EXPECT_EQ(refused.kind, Kind::kPermanent);
  EXPECT_TRUE(refused.answer.contains("STARTTLS")) << refused.answer.toStdString();
  EXPECT_TRUE(plain.received().isEmpty());

  EXPECT_EQ(Send(Settings(starttls.url(), Ca())).kind, Kind::kDelivered);
  ASSERT_EQ(starttls.received().size(), 1);
  EXPECT_TRUE(starttls.received()[0].envelope["tls"].toBool());
}

TEST_F(Smtp, LogsInWithThePasswordFileItsOwnerAloneMayRead) {
  if (!HaveCertificates()) GTEST_SKIP() << "openssl made no certificates";
  TestSmtpServer server;
  const QString why = server.start(Tls("starttls") + QStringList{"--auth", "mailer:s3cret pass"});
  ASSERT_TRUE(why.isEmpty()) << why.toStdString();
  QTemporaryDir dir;
  SmtpSettings settings = Settings(server.url(), Ca());
  settings.user = "mailer";
  settings.passwordFile = WriteFile(dir.filePath("password"), "s3cret pass\n",
                                    QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(CheckSmtpSettings(settings), "");
  EXPECT_EQ(Send(settings).kind, Kind::kDelivered);
  ASSERT_EQ(server.received().size(), 1);
  EXPECT_EQ(server.received()[0].envelope["login"].toString(), "mailer");

  settings.passwordFile = WriteFile(dir.filePath("wrong"), "guessed\n",
                                    QFile::ReadOwner | QFile::WriteOwner);
  const DeliveryOutcome wrong = Send(settings);
  EXPECT_EQ(wrong.kind, Kind::kPermanent);
  EXPECT_TRUE(wrong.answer.startsWith("535 ")) << wrong.answer.toStdString();
  EXPECT_FALSE(wrong.answer.contains("guessed"));

  settings.passwordFile = WriteFile(dir.filePath("shared"), "s3cret pass\n",
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  const DeliveryOutcome shared = Send(settings);
  EXPECT_EQ(shared.kind, Kind::kPermanent);
  EXPECT_TRUE(shared.answer.contains(settings.passwordFile)) << shared.answer.toStdString();
  EXPECT_EQ(CheckSmtpSettings(settings), shared.answer);
  EXPECT_EQ(server.received().size(), 1);
}

TEST_F(Smtp, RefusalsCarryTheServersAnswer) {
  TestSmtpServer server;
  const QString why = server.start(
      {"--reject", "gone@example.com", "--defer", "later@example.com"});
  ASSERT_TRUE(why.isEmpty()) << why.toStdString();
  const SmtpSettings settings = Settings(server.url());

  const DeliveryOutcome gone = Send(settings, {"gone@example.com"});
  EXPECT_EQ(gone.kind, Kind::kPermanent);
  EXPECT_EQ(gone.answer, "550 5.1.1 <gone@example.com>: Recipient address rejected");
  const DeliveryOutcome later = Send(settings, {"later@example.com"});
  EXPECT_EQ(later.kind, Kind::kTemporary);
  EXPECT_EQ(later.answer, "451 4.3.0 <later@example.com>: Temporary lookup failure");
  // One refused recipient fails the message for all.
  EXPECT_EQ(Send(settings, {"guest@example.com", "gone@example.com"}).kind, Kind::kPermanent);
  EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(Smtp, LostConnectionsAndTimeOutsAreTemporary) {
  const QUrl nobody(QStringLiteral("smtp://127.0.0.1:%1").arg(ClosedPort()));
  EXPECT_EQ(Send(Settings(nobody)).kind, Kind::kTemporary);

  TestSmtpServer dropping;
  TestSmtpServer stalling;
  const QString why = dropping.start({"--drop"}) + stalling.start({"--stall"});
  ASSERT_TRUE(why.isEmpty()) << why.toStdString();
  EXPECT_EQ(Send(Settings(dropping.url())).kind, Kind::kTemporary);

  SmtpSettings impatient = Settings(stalling.url());
  impatient.timeoutSeconds = 1;
  QElapsedTimer clock;
  clock.start();
  const DeliveryOutcome outcome = Send(impatient);
  EXPECT_EQ(outcome.kind, Kind::kTemporary) << outcome.answer.toStdString();
  EXPECT_LT(clock.elapsed(), 3000);
}

// Refused before any connection: a try would have been temporary, nobody listens there.
TEST(SmtpInput, WhatCouldSmuggleCommandsIsRefused) {
  const SmtpSettings settings =
      Settings(QUrl(QStringLiteral("smtp://127.0.0.1:%1").arg(ClosedPort())));
  EXPECT_EQ(Send(settings, {"guest@example.com>\r\nRCPT TO:<other@example.com"}).kind,
            Kind::kPermanent);
  EXPECT_EQ(SendBySmtp(settings, "booking@example.com\n", {"guest@example.com"}, kMessage).kind,
            Kind::kPermanent);
  const DeliveryOutcome bare =
      Send(settings, {"guest@example.com"}, "Subject: x\r\n\r\na\n.\nb\r\n");
  EXPECT_EQ(bare.kind, Kind::kPermanent);
  EXPECT_TRUE(bare.answer.contains("CRLF")) << bare.answer.toStdString();
}

TEST(SmtpSettingsCheck, NamesWhatCannotWork) {
  QTemporaryDir dir;
  const QString password =
      WriteFile(dir.filePath("password"), "pw\n", QFile::ReadOwner | QFile::WriteOwner);
  const auto check = [&](const char* url, const QString& user = {}, const QString& file = {},
                         const QString& ca = {}) {
    SmtpSettings settings = Settings(Url(url), ca);
    settings.user = user;
    settings.passwordFile = file;
    return CheckSmtpSettings(settings);
  };
  EXPECT_EQ(check("smtp://mail.example.com:587", "mailer", password), "");
  EXPECT_EQ(check("smtps://[::1]:465"), "");
  EXPECT_NE(check("http://mail.example.com"), "");
  EXPECT_NE(check("smtp://:587"), "");
  EXPECT_NE(check("smtp://mail.example.com:465"), "");
  EXPECT_NE(check("smtps://mail.example.com:587"), "");
  EXPECT_NE(check("smtp://mail.example.com", "mailer"), "");
  EXPECT_NE(check("smtp://mail.example.com", "mailer", dir.filePath("none")), "");
  EXPECT_NE(check("smtp://mail.example.com", {}, {}, dir.filePath("none.pem")), "");
  const QString inUrl = check("smtp://mailer:topsecret@mail.example.com");
  EXPECT_NE(inUrl, "");
  EXPECT_FALSE(inUrl.contains("topsecret")) << inUrl.toStdString();
}

}  // namespace
}  // namespace taurelin
