#include "http/HeaderRecords.h"

#include <gtest/gtest.h>

#include <vector>

#include "http/InternetDate.h"
#include "net/NetExceptions.h"
#include "rtl/RtlExceptions.h"
#include "rtl/StrUtils.h"

namespace veilex {
namespace {

TEST(TNetRequestHeaderInfo, DefaultsWriteContentTypeAcceptAndUserAgent) {
  TNetRequestHeaderInfo request;
  request.SetHeaders();
  EXPECT_EQ(request.HeaderLines.Text(),
            "Content-Type: text/html\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Veilex)\r\n");
}

TEST(TNetRequestHeaderInfo, WritesEverySetFieldInItsPlace) {
  TNetRequestHeaderInfo request;
  request.Connection = "keep-alive";
  request.ContentLanguage = "fr";
  request.SetContentLength(0);
  request.CacheControl = "no-cache";
  request.Pragma = "no-cache";
  request.ProxyConnection = "keep-alive";
  request.Host = "host:8080";
  request.AcceptLanguage = "fr";
  request.Referer = "http://r/";
  request.ContentRangeStart = 100;
  request.CustomHeaders.Add("X-Custom: 1");
  request.CustomHeaders.Add("Accept: replaced in place");
  request.SetHeaders();
  EXPECT_EQ(request.HeaderLines.Text(),
            "Connection: keep-alive\r\n"
            "Content-Language: fr\r\n"
            "Content-Type: text/html\r\n"
            "Content-Length: 0\r\n"
            "Cache-control: no-cache\r\n"
            "Pragma: no-cache\r\n"
            "X-Custom: 1\r\n"
            "Accept: text/html, */*\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Host: host:8080\r\n"
            "Accept-Language: fr\r\n"
            "Referer: http://r/\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Veilex)\r\n"
            "Range: bytes=100-\r\n");
  request.ContentRangeEnd = 199;
  request.SetContentLength(-1);
  request.SetHeaders();
  EXPECT_EQ(request.HeaderLines.Values("Range"), "bytes=100-199");
  EXPECT_EQ(request.HeaderLines.IndexOfName("Content-Length"), -1);
  EXPECT_FALSE(request.HasContentLength());
}

TEST(TNetRequestHeaderInfo, BasicAuthenticationMakesAnAuthorizationLine) {
  TNetRequestHeaderInfo request;
  request.Username = "Aladdin";
  request.Password = "open sesame";
  request.SetHeaders();
  EXPECT_EQ(request.HeaderLines.IndexOfName("Authorization"), -1);
  request.BasicAuthentication = true;
  request.SetHeaders();
  EXPECT_EQ(request.HeaderLines.Values("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  ASSERT_TRUE(request.Authentication);
}

TEST(TNetRequestHeaderInfo, ClearAndAssignTouchOnlyTheirFields) {
  TNetRequestHeaderInfo source;
  source.Accept = "a";
  source.AcceptLanguage = "fr";
  source.Username = "u";
  source.Host = "not copied";
  source.ContentType = "not copied either";
  TNetRequestHeaderInfo target;
  target.Assign(source);
  EXPECT_EQ(target.Accept, "a");
  EXPECT_EQ(target.AcceptLanguage, "fr");
  EXPECT_EQ(target.Username, "u");
  EXPECT_EQ(target.Host, "");
  EXPECT_EQ(target.ContentType, "text/html");
  target.UserAgent = "x";
  target.CacheControl = "kept";
  target.Clear();
  EXPECT_EQ(target.Accept, "text/html, */*");
  EXPECT_EQ(target.UserAgent, "Mozilla/3.0 (compatible; Veilex)");
  EXPECT_EQ(target.AcceptLanguage, "fr");  // not reset
  EXPECT_EQ(target.CacheControl, "kept");
  EXPECT_EQ(target.HeaderLines.FoldWidth, 1024);
}

TEST(TNetResponseHeaderInfo, ReadsFieldsRangesAndChallenges) {
  TNetResponseHeaderInfo response;
  for (const char* line :
       {"content-length: 12", "Location: /x", "Server: test", "Content-Range: bytes 0-99/1000",
        "WWW-Authenticate: Negotiate", "WWW-Authenticate: Basic realm=\"r\"", "Connection: close",
        "Content-Type: text/plain", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}) {
    response.HeaderLines.Add(line);
  }
  response.ProcessHeaders();
  EXPECT_EQ(response.ContentLength(), 12);
  EXPECT_TRUE(response.HasContentLength());
  EXPECT_EQ(response.Location, "/x");
  EXPECT_EQ(response.Server, "test");
  EXPECT_EQ(response.ContentRangeStart, 0u);
  EXPECT_EQ(response.ContentRangeEnd, 99u);
  ASSERT_EQ(response.WWWAuthenticate.Count(), 2);
  EXPECT_EQ(response.WWWAuthenticate[1], "Basic realm=\"r\"");
  EXPECT_EQ(response.Connection, "close");
  EXPECT_EQ(response.ContentType, "text/plain");
  EXPECT_EQ(response.LastModified, InternetStrToDateTime("Sun, 06 Nov 1994 08:49:37 GMT"));
  EXPECT_GT(response.LastModified, 0);
}

TEST(TNetResponseHeaderInfo, ContentLengthCases) {
  struct Case {
    const char* line;
    int length;
    bool has_length;
  };
  const Case cases[] = {{nullptr, -1, false},
                        {"Content-Length: 0", 0, true},
                        {"Content-Length:  42 ", 42, true},
                        {"Content-Length: 2147483647", 2147483647, true},
                        {"Content-Length: 5, 5", 5, true},
                        {"Content-Length: 007", 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(none)");
    TNetResponseHeaderInfo response;
    if (c.line) response.HeaderLines.Add(c.line);
    response.ProcessHeaders();
    EXPECT_EQ(response.ContentLength(), c.length);
    EXPECT_EQ(response.HasContentLength(), c.has_length);
  }
}

// A length that is not plain digits, or two that differ, leaves the end of
// the body unknown: the response fails rather than being cut somewhere.
TEST(TNetResponseHeaderInfo, AMalformedOrContradictoryContentLengthIsAnError) {
  const std::vector<std::vector<const char*>> cases = {
      {"Content-Length: many"}, {"Content-Length: +5"},
      {"Content-Length: -1"},   {"Content-Length: 5x"},
      {"Content-Length: 5 5"},  {"Content-Length: 5, 6"},
      {"Content-Length:"},      {"Content-Length: 5", "content-length: 6"},
  };
  for (const auto& lines : cases) {
    SCOPED_TRACE(lines.back());
    TNetResponseHeaderInfo response;
    for (const char* line : lines) response.HeaderLines.Add(line);
    EXPECT_THROW(response.ProcessHeaders(), ENetException);
  }
  TNetResponseHeaderInfo same;
  same.HeaderLines.Add("Content-Length: 5");
  same.HeaderLines.Add("Content-Length: 5");
  same.ProcessHeaders();
  EXPECT_EQ(same.ContentLength(), 5);
}

TEST(TNetResponseHeaderInfo, AContentLengthThatDoesNotFitIsAnError) {
  for (const char* line : {"Content-Length: 2147483648", "Content-Length: 99999999999999999999999"}) {
    SCOPED_TRACE(line);
    TNetResponseHeaderInfo response;
    response.HeaderLines.Add(line);
    try {
      response.ProcessHeaders();
      FAIL() << "no exception";
    } catch (const ENetException& e) {
      EXPECT_NE(std::string(e.what()).find("Longueur de contenu hors limites"), std::string::npos);
    }
  }
}

TEST(TNetResponseHeaderInfo, NumericExpiresCountsSecondsFromNow) {
  TNetResponseHeaderInfo response;
  response.HeaderLines.Add("Expires: 3600");
  const TDateTime before = Now();
  response.ProcessHeaders();
  EXPECT_NEAR(response.Expires, before + 1.0 / 24, 5.0 / 86400);

  response.HeaderLines.Clear();
  response.HeaderLines.Add("Expires: -1");
  response.ProcessHeaders();
  EXPECT_EQ(response.Expires, 0);

  // A day or more, or a count in the past, is a date too, not a failed response.
  for (const int64_t seconds : {int64_t{86400}, int64_t{400} * 86400, int64_t{-7200}}) {
    response.HeaderLines.Clear();
    response.HeaderLines.Add("Expires: " + IntToStr(seconds));
    const TDateTime now = Now();
    ASSERT_NO_THROW(response.ProcessHeaders()) << seconds;
    EXPECT_NEAR(response.Expires, now + seconds / 86400.0, 5.0 / 86400) << seconds;
  }
  response.HeaderLines.Clear();
  response.HeaderLines.Add("Expires: 99999999999999");  // clamped, still a date
  ASSERT_NO_THROW(response.ProcessHeaders());
  EXPECT_GT(response.Expires, Now() + 365 * 99);
}

TEST(TNetResponseHeaderInfo, ANonNumericContentRangeIsAConversionError) {
  TNetResponseHeaderInfo response;
  response.HeaderLines.Add("Content-Range: bytes */1000");
  EXPECT_THROW(response.ProcessHeaders(), EConvertError);
}

TEST(TNetProxyConnectionInfo, AnotherServerOrPortDropsTheAuthentication) {
  TNetProxyConnectionInfo proxy;
  proxy.SetProxyServer("proxy");
  proxy.SetProxyPort(3128);
  proxy.ProxyUsername = "u";
  proxy.ProxyPassword = "p";
  proxy.BasicAuthentication = true;
  TNetHeaderList lines;
  proxy.SetHeaders(lines);
  EXPECT_EQ(lines.Values("Proxy-Authorization"), "Basic dTpw");
  ASSERT_TRUE(proxy.Authentication);
  proxy.SetProxyServer("PROXY");  // same ignoring case
  proxy.SetProxyPort(3128);
  EXPECT_TRUE(proxy.Authentication);
  proxy.SetProxyPort(8080);
  EXPECT_FALSE(proxy.Authentication);
  proxy.SetHeaders(lines);
  proxy.SetProxyServer("other");
  EXPECT_FALSE(proxy.Authentication);
  proxy.Clear();
  EXPECT_EQ(proxy.ProxyServer(), "");
  EXPECT_EQ(proxy.ProxyPort(), 0);
}

}  // namespace
}  // namespace veilex
