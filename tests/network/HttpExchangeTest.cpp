#include "HttpExchange.h"
#include "LoopbackServer.h"
#include "Network.h"
#include "Socks5Proxy.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace tidewell::net {
namespace {

using test::LoopbackServer;
using Reply = LoopbackServer::Reply;

struct Answer
{
    Failure failure;
    int status = 0;
    QByteArray body;
};

Answer fetch(Network &network, const QString &url, const std::function<void(HttpExchange &)> &setUp = {})
{
    HttpExchange exchange(network, QUrl(url));
    Answer answer;
    exchange.onBody = [&](const char *data, qsizetype size) {
        answer.body.append(data, size);
        return true;
    };
    if (setUp)
        setUp(exchange);
    QEventLoop loop;
    QObject::connect(&exchange, &HttpExchange::finished, &loop, &QEventLoop::quit);
    exchange.start();
    if (!exchange.isFinished())
        loop.exec();
    answer.failure = exchange.failure();
    answer.status = exchange.response().status();
    return answer;
}

// An environment variable set for one test.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name))
    {
        m_had = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had = false;
};

class Exchange : public testing::Test
{
protected:
    LoopbackServer server;
    Network network;
};

TEST_F(Exchange, AQueryWithoutAPathAsksForTheRoot)
{
    server.serve("/", Reply::ok("<rss/>"));
    const QString url = QStringLiteral("http://127.0.0.1:%1?feed=rss2").arg(server.port());
    EXPECT_EQ(fetch(network, url).body, QByteArray("<rss/>"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/?feed=rss2"));
}

// A server that wants Digest credentials (RFC 7616, MD5, qop=auth).
Reply digestProtected(const LoopbackServer::Request &request, const QByteArray &user, const QByteArray &password)
{
    const auto md5 = [](const QByteArray &text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    std::map<QByteArray, QByteArray> fields;
    const QByteArray header = request.header("Authorization");
    static const QRegularExpression field(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
    for (const auto &match : field.globalMatch(QString::fromLatin1(header)))
        fields[match.captured(1).toLatin1()] = (match.captured(2) + match.captured(3)).toLatin1();
    if (header.startsWith("Digest ") && fields["username"] == user) {
        const QByteArray ha1 = md5(user + ":members:" + password);
        const QByteArray ha2 = md5("GET:" + fields["uri"]);
        const QByteArray expected = md5(ha1 + ':' + fields["nonce"] + ':' + fields["nc"] + ':' + fields["cnonce"] + ':'
                                        + fields["qop"] + ':' + ha2);
        if (fields["response"] == expected && fields["nonce"] == "n0nce")
            return Reply::ok("<rss/>");
    }
    return Reply::withStatus(401, "who are you?")
        .header("WWW-Authenticate", "Digest realm=\"members\", nonce=\"n0nce\", qop=\"auth\", algorithm=MD5");
}

TEST_F(Exchange, CredentialsWrittenInTheUrlAnswerBasicAndDigest)
{
    const QByteArray basic = LoopbackServer::basicCredentials("listener", "s3cret");
    server.serve("/basic.xml", [basic](const LoopbackServer::Request &request) {
        return request.header("Authorization") == basic
            ? Reply::ok("<rss/>")
            : Reply::withStatus(401, "no").header("WWW-Authenticate", "Basic realm=\"members\"");
    });
    server.serve("/digest.xml",
                 [](const LoopbackServer::Request &request) { return digestProtected(request, "listener", "s3cret"); });
    for (const char *path : {"/basic.xml", "/digest.xml"}) {
        const QString url =
            QStringLiteral("http://listener:s3cret@127.0.0.1:%1%2").arg(server.port()).arg(QLatin1String(path));
        const Answer answer = fetch(network, url);
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.body, QByteArray("<rss/>")) << path;
        EXPECT_EQ(server.hits(path), 2) << path << ": asked, then answered";
    }
}

TEST_F(Exchange, CredentialsNeverFollowARedirectToAnotherHost)
{
    LoopbackServer other;
    other.serve("/feed.xml", Reply::withStatus(401, "no").header("WWW-Authenticate", "Basic realm=\"elsewhere\""));
    server.serve("/feed.xml", Reply::redirect(302, other.url(QStringLiteral("/feed.xml")).toLatin1()));
    const QString url = QStringLiteral("http://listener:s3cret@127.0.0.1:%1/feed.xml").arg(server.port());
    EXPECT_EQ(fetch(network, url).status, 401);
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_TRUE(other.requests().first().header("Authorization").isNull());
}

TEST_F(Exchange, NoPasswordIsEverPartOfAReason)
{
    server.serve("/feed.xml", Reply::redirect(302, "ftp://listener:s3cret@files.invalid/feed.xml"));
    const Answer answer =
        fetch(network, QStringLiteral("http://listener:s3cret@127.0.0.1:%1/feed.xml").arg(server.port()));
    EXPECT_EQ(answer.failure.kind, Failure::Kind::Protocol);
    EXPECT_TRUE(answer.failure.detail.contains(QStringLiteral("ftp://listener@files.invalid/feed.xml")))
        << answer.failure.detail.toStdString();
    EXPECT_FALSE(answer.failure.detail.contains(QStringLiteral("s3cret")));
}

TEST_F(Exchange, AHostOnlyASocksProxyReachesIsReachedThroughIt)
{
    server.serve("/feed.xml", Reply::ok("<rss/>"));
    test::Socks5Proxy proxy(server.port(), "relay", "pass");
    const QString url = QStringLiteral("http://feeds.invalid:%1/feed.xml").arg(server.port());

    network.setProxy(QStringLiteral("socks5h://relay:pass@127.0.0.1:%1").arg(proxy.port()));
    EXPECT_EQ(fetch(network, url).body, QByteArray("<rss/>"));
    EXPECT_EQ(proxy.hostsAsked(), QList<QByteArray>{"feeds.invalid"});

    // The same from the environment, which never sends loopback through it.
    // A network of its own, so that no connection is reused.
    Network fromEnvironment;
    const ScopedEnvironment allProxy("all_proxy", "socks5h://relay:pass@127.0.0.1:" + QByteArray::number(proxy.port()));
    const ScopedEnvironment noProxy("no_proxy", "");
    EXPECT_EQ(fetch(fromEnvironment, url).body, QByteArray("<rss/>"));
    EXPECT_EQ(fetch(fromEnvironment, server.url(QStringLiteral("/feed.xml"))).body, QByteArray("<rss/>"));
    EXPECT_EQ(proxy.hostsAsked(), (QList<QByteArray>{"feeds.invalid", "feeds.invalid"}));
}

TEST_F(Exchange, AnHttpProxyFromTheEnvironmentGetsItsCredentials)
{
    server.requireProxyCredentials("relay", "pass");
    server.serve("/feed.xml", Reply::ok("<rss/>"));
    const ScopedEnvironment httpProxy("http_proxy", "http://relay:pass@127.0.0.1:" + QByteArray::number(server.port()));
    const ScopedEnvironment noProxy("no_proxy", "");
    const Answer answer = fetch(network, QStringLiteral("http://feeds.invalid:%1/feed.xml").arg(server.port()));
    EXPECT_EQ(answer.status, 200) << answer.failure.detail.toStdString();
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().last().viaProxy());
}

TEST_F(Exchange, ATrickleBelowTheMinimumSpeedFails)
{
    Reply reply = Reply::ok(QByteArray(400, 't'));
    reply.trickleMs = 50; // 20 bytes a second, never silent for long
    server.serve("/slow.xml", reply);
    network.setMinimumSpeed({1024, std::chrono::seconds(1)});
    const Answer answer = fetch(network, server.url(QStringLiteral("/slow.xml")));
    EXPECT_EQ(answer.failure, (Failure{Failure::Kind::Timeout, 0, QStringLiteral("the server sent less than 1 KiB/s for 1 s")}));
}

TEST_F(Exchange, TheDeadlineEndsAnAnswerThatNeverEnds)
{
    Reply reply = Reply::ok("<rss>");
    reply.chunked = true;
    reply.trickleMs = 10;
    reply.stream = [] { return QByteArray("<item/>"); };
    server.serve("/endless.xml", reply);
    network.setMinimumSpeed({1, std::chrono::seconds(60)});
    const Answer answer = fetch(network, server.url(QStringLiteral("/endless.xml")),
                                [](HttpExchange &exchange) { exchange.setDeadline(std::chrono::milliseconds(400)); });
    EXPECT_EQ(answer.failure,
              (Failure{Failure::Kind::Timeout, 0, QStringLiteral("the answer took longer than 0.4 seconds in all")}));
}

TEST_F(Exchange, AnEndlessTrailerAfterTheLastChunkEnds)
{
    Reply reply;
    reply.rawHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    reply.body = "5\r\nhello\r\n0\r\n";
    reply.stream = [] { return QByteArray("X-Trailer: ") + QByteArray(4096, 'a') + "\r\n"; };
    server.serve("/trailer.xml", reply);
    const Answer answer = fetch(network, server.url(QStringLiteral("/trailer.xml")));
    EXPECT_EQ(answer.failure.kind, Failure::Kind::Protocol) << answer.failure.detail.toStdString();
}

} // namespace
} // namespace tidewell::net
