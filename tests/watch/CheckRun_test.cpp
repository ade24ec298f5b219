// Checking many links at once: the run writes what the one-at-a-time check
// writes, keeps to one fetch per host and to its limit of fetches, lets a
// host's cookies reach its next check, saves about once per interval, warns
// once, and stops at once. Servers stand on several loopback addresses, one
// host each.
#include "watch/CheckRun.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFiles.h"
#include "tests/watch/LinkTestSupport.h"
#include "watch/LinkRecord.h"
#include "watch/PageCheck.h"
#include "watch/uData.h"

namespace veilex {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::ScriptedConnection;
using testing::ScriptedServer;
using testing::Fields;
using testing::TempDir;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kOldDate = "01/02/03 \xe0 04:05";
const std::string kDate = "03/10/16 \xe0 14:05";

TDateTime FixedClock() {
  TDateTime date = 0;
  TDateTime time = 0;
  TryEncodeDate(2003, 10, 16, date);
  TryEncodeTime(14, 5, 0, 0, time);
  return date + time;
}

int64_t MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

std::string HttpOk(const std::string& body, const std::string& extra_headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers +
         "\r\n" + body;
}

// The target of a request line ("GET /a HTTP/1.1" gives "/a").
std::string PathOf(const std::string& request) {
  const size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

// Counts the requests a server is answering at the same time, highest first.
struct TConcurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    const int level = ++now;
    int seen = most.load();
    while (level > seen && !most.compare_exchange_weak(seen, level)) {
    }
  }
  void Leave() { --now; }
};

// Answers each request on a kept-alive connection with the response its path
// names (404 for any other), after `delay`, counted in `per_host` and `all`.
ScriptedServer::Script Answer(std::map<std::string, std::string> by_path,
                              std::chrono::milliseconds delay = 0ms, TConcurrency* per_host = nullptr,
                              TConcurrency* all = nullptr) {
  return [=](ScriptedConnection& connection, int) {
    for (std::string request; !(request = connection.ReadRequest()).empty();) {
      if (per_host) per_host->Enter();
      if (all) all->Enter();
      std::this_thread::sleep_for(delay);
      const auto found = by_path.find(PathOf(request));
      // Left before the answer goes: the client may ask again once it has it.
      if (all) all->Leave();
      if (per_host) per_host->Leave();
      connection.Send(found != by_path.end() ? found->second
                                             : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  };
}

// Reads the request, then says nothing until the client goes.
void Silent(ScriptedConnection& connection, int) {
  connection.ReadRequest();
  connection.ClientClosedWithin(5000);
}

// A port on `ip` where nothing listens.
int ClosedPort(const std::string& ip) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string UrlOf(const ScriptedServer& server, const std::string& path) {
  return server.Address(path).substr(std::string("http://").size());
}

// A link as an earlier check left it.
void AddLink(TData& data, const std::string& nom, const std::string& url, const std::string& page = "") {
  data.Table.AddRow();
  data.Table.SetData(kFieldNom, nom);
  data.Table.SetData(kFieldUrl, url);
  data.Table.SetData(kFieldMajOk, page.empty() ? kDateInconnue : kOldDate);
  data.Table.SetData(kFieldMaj, page.empty() ? kDateInconnue : kOldDate);
  data.Table.SetData(kFieldEtat, page.empty() ? kEtatJamais : kEtatPasDeChangement);
  data.Table.SetData(kFieldPage, page);
}

// A link store in a directory of its own, with limits that keep tests fast.
struct TStore {
  TempDir dir;
  std::unique_ptr<TData> data;
  int save_errors = 0;
  TStore() {
    data = std::make_unique<TData>(dir.Path(), [this](TData&) { ++save_errors; });
    data->CheckLimits.SilenceMs = 400;
    data->CheckLimits.MaxBodyBytes = 1 << 20;
    data->CheckLimits.MaxOtherBytes = 64 << 10;
  }
  std::string File() const { return dir.File(TData::kDataFileName); }
};

// The names of `count` links "<prefix>NN", in order.
std::vector<std::string> Names(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
  return names;
}

// Pumps `run` until it is finished or `limit` has passed; true when finished.
bool PumpUntilFinished(TCheckRun& run, std::chrono::milliseconds limit) {
  const auto start = SteadyClock::now();
  while (!run.Finished() && SteadyClock::now() - start < limit) {
    run.WaitForResults(20);
    run.Pump();
  }
  return run.Finished();
}

TEST(LinkHost, IsTheHostPartOfTheAddressInLowerCase) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"127.0.0.1:8080/page.html", "127.0.0.1"},
      {"WWW.Example.ORG/a/b?c=d", "www.example.org"},
      {"http://user:secret@Site.example:81/", "site.example"},
      {"https://Secure.example/a", "secure.example"},
      {"site.example", "site.example"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkHost(c.url), c.host) << c.url;
}

TEST(CheckRun, WritesWhatTheOneAtATimeCheckWritesForAMixedList) {
  const std::map<std::string, std::string> pages = {{"/same", HttpOk("toujours pareil")},
                                                    {"/new", HttpOk("nouvelle page")}};
  ScriptedServer first(Answer(pages), "127.0.0.1");
  ScriptedServer second(Answer(pages), "127.0.0.2");
  ScriptedServer silent(Silent, "127.0.0.4");
  const struct {
    std::string nom;
    std::string url;
    std::string page;
    TCheckOutcome outcome;
  } links[] = {
      {"inchange", UrlOf(first, "/same"), "toujours pareil", TCheckOutcome::Unchanged},
      {"change", UrlOf(first, "/new"), "ancienne page", TCheckOutcome::Changed},
      {"nouveau", UrlOf(second, "/new"), "", TCheckOutcome::Changed},
      {"absent", UrlOf(second, "/absent"), "avant", TCheckOutcome::Failed},
      {"refuse", "127.0.0.3:" + std::to_string(ClosedPort("127.0.0.3")) + "/", "avant",
       TCheckOutcome::Failed},
      {"muet", UrlOf(silent, "/"), "avant", TCheckOutcome::Failed},
      {"muet bis", UrlOf(silent, "/bis"), "", TCheckOutcome::Failed},
  };
  TStore one_at_a_time;
  TStore parallel;
  std::vector<std::string> names;
  for (const auto& link : links) {
    AddLink(*one_at_a_time.data, link.nom, link.url, link.page);
    AddLink(*parallel.data, link.nom, link.url, link.page);
    names.push_back(link.nom);
  }
  names.push_back("fantome");  // a name no link has

  for (const std::string& nom : names) {
    TPageCheck check(*one_at_a_time.data);
    check.Clock = FixedClock;
    if (!check.TrouverLien(nom)) continue;
    check.Begin();
    check.Fetch();
    check.Finish();
  }
  TCheckRun run(*parallel.data);
  run.Clock = FixedClock;
  const std::vector<TCheckRunResult> done = run.RunAll(names);

  ASSERT_EQ(done.size(), names.size());
  std::map<std::string, TCheckOutcome> outcomes;
  for (const TCheckRunResult& result : done) outcomes[result.Name] = result.Outcome;
  EXPECT_EQ(outcomes["fantome"], TCheckOutcome::NotFound);
  for (const auto& link : links) {
    SCOPED_TRACE(link.nom);
    EXPECT_EQ(outcomes[link.nom], link.outcome);
    EXPECT_EQ(Fields(*parallel.data, link.nom), Fields(*one_at_a_time.data, link.nom));
    EXPECT_EQ(parallel.data->Table.GetData(kFieldMaj), kDate);
  }
  EXPECT_EQ(run.ChangedNames(), (std::vector<std::string>{"change", "nouveau"}));
  // Saved whole, as the other saved it link by link.
  EXPECT_EQ(ReadWholeFile(parallel.File()), ReadWholeFile(one_at_a_time.File()));
}

TEST(CheckRun, NeverFetchesTwoPagesFromOneHostAtOnceNorMoreThanItsLimit) {
  constexpr int kHosts = 5;
  constexpr int kLinksPerHost = 4;
  TConcurrency all;
  TConcurrency per_host[kHosts];
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  TStore store;
  std::vector<std::string> names;
  for (int h = 0; h < kHosts; ++h) {
    std::map<std::string, std::string> pages;
    for (int i = 0; i < kLinksPerHost; ++i)
      pages["/" + std::to_string(i)] = HttpOk("page " + std::to_string(i));
    servers.push_back(std::make_unique<ScriptedServer>(Answer(pages, 60ms, &per_host[h], &all),
                                                       "127.0.0." + std::to_string(h + 1)));
  }
  // Interleaved, as a list sorted on the name mixes the sites.
  for (int i = 0; i < kLinksPerHost; ++i) {
    for (int h = 0; h < kHosts; ++h) {
      const std::string nom = "lien " + std::to_string(h) + "-" + std::to_string(i);
      AddLink(*store.data, nom, UrlOf(*servers[h], "/" + std::to_string(i)));
      names.push_back(nom);
    }
  }
  TCheckRun run(*store.data);
  run.MaxParallel = 3;
  for (const TCheckRunResult& result : run.RunAll(names))
    EXPECT_EQ(result.Outcome, TCheckOutcome::Changed) << result.Name;

  for (int h = 0; h < kHosts; ++h) EXPECT_EQ(per_host[h].most.load(), 1) << "host " << h + 1;
  EXPECT_LE(all.most.load(), 3);
  EXPECT_GE(all.most.load(), 2) << "the hosts were fetched one after the other";
  // Each host kept its connection from one link to the next.
  for (int h = 0; h < kHosts; ++h) EXPECT_EQ(servers[h]->Connections(), 1) << "host " << h + 1;
}

TEST(CheckRun, AHostsCookiesReachItsNextCheckAndTheDatasOwnClient) {
  ScriptedServer server([](ScriptedConnection& connection, int) {
    for (std::string request; !(request = connection.ReadRequest()).empty();) {
      connection.Send(PathOf(request) == "/login" ? HttpOk("bienvenue", "Set-Cookie: session=42; path=/\r\n")
                                                  : HttpOk("page"));
    }
  });
  TStore store;
  AddLink(*store.data, "a login", UrlOf(server, "/login"));
  AddLink(*store.data, "b page", UrlOf(server, "/page"));
  TCheckRun run(*store.data);
  run.RunAll({"a login", "b page"});
  // A later check of one link, with the data's own client.
  EXPECT_EQ(CheckLink(*store.data, "b page"), TCheckOutcome::Unchanged);

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: session=42\r\n"), std::string::npos) << requests[1];
  EXPECT_NE(requests[2].find("\r\nCookie: session=42\r\n"), std::string::npos) << requests[2];
}

TEST(CheckRun, SavesAboutOncePerIntervalPlusOnceAtTheEnd) {
  constexpr int kIntervalMs = 250;
  std::map<std::string, std::string> pages;
  for (int i = 0; i < 20; ++i) pages["/" + std::to_string(i)] = HttpOk("page " + std::to_string(i));
  ScriptedServer server(Answer(pages, 40ms));
  TStore store;
  const std::vector<std::string> names = Names("lien ", 20);
  for (int i = 0; i < 20; ++i) AddLink(*store.data, names[i], UrlOf(server, "/" + std::to_string(i)));
  TCheckRun run(*store.data);
  run.SaveIntervalMs = kIntervalMs;
  const auto start = SteadyClock::now();
  run.RunAll(names);
  const int64_t took = MsSince(start);

  EXPECT_GE(run.Saves(), 2) << "saved during the run, not only at its end (" << took << " ms)";
  EXPECT_LE(run.Saves(), took / kIntervalMs + 1) << took << " ms";
  // The last save holds every link.
  TData reloaded(store.dir.Path());
  for (const std::string& nom : names) {
    ASSERT_TRUE(reloaded.TrouverLien(nom)) << nom;
    EXPECT_EQ(reloaded.Table.GetData(kFieldEtat), kEtatChangements) << nom;
  }
}

TEST(CheckRun, ARunShorterThanItsIntervalSavesOnceAtItsEnd) {
  std::map<std::string, std::string> pages;
  for (int i = 0; i < 30; ++i) pages["/" + std::to_string(i)] = HttpOk("page " + std::to_string(i));
  ScriptedServer server(Answer(pages));
  TStore store;
  const std::vector<std::string> names = Names("lien ", 30);
  for (int i = 0; i < 30; ++i) AddLink(*store.data, names[i], UrlOf(server, "/" + std::to_string(i)));
  TCheckRun run(*store.data);
  run.SaveIntervalMs = 20000;
  run.RunAll(names);
  EXPECT_EQ(run.Saves(), 1);
}

TEST(CheckRun, SavingALargeFileTakesAboutATenthOfTheRun) {
  // A file of about 24 MB, whose save takes a while; the run saves as often
  // as it may.
  constexpr int kLinks = 24;
  std::map<std::string, std::string> pages;
  for (int i = 0; i < kLinks; ++i) pages["/" + std::to_string(i)] = HttpOk("page " + std::to_string(i));
  ScriptedServer server(Answer(pages, 60ms));
  TStore store;
  const std::vector<std::string> names = Names("lien ", kLinks);
  for (int i = 0; i < kLinks; ++i) {
    AddLink(*store.data, names[i], UrlOf(server, "/" + std::to_string(i)));
    store.data->Table.SetData(kFieldAncienne, std::string(1 << 20, static_cast<char>('a' + i)));
  }
  TCheckRun run(*store.data);
  run.SaveIntervalMs = 1;
  const auto start = SteadyClock::now();
  run.RunAll(names);
  const int64_t took = MsSince(start);
  // Each save but the last two is followed by nine times its length without
  // one.
  EXPECT_LE(run.SaveMs() - 2 * run.LongestSaveMs(), took / 10)
      << run.Saves() << " saves, " << run.SaveMs() << " ms of " << took << " ms";
}

TEST(CheckRun, AFileKnownToSaveSlowlyIsNotSavedBeforeNineTimesThatSave) {
  // Two links of one host, answered one after the other 60 ms apart; the
  // file (48 MB) took long to save just before the run.
  const std::map<std::string, std::string> pages = {{"/0", HttpOk("un")}, {"/1", HttpOk("deux")}};
  ScriptedServer server(Answer(pages, 60ms));
  TStore store;
  const std::vector<std::string> names = Names("lien ", 2);
  for (int i = 0; i < 2; ++i) AddLink(*store.data, names[i], UrlOf(server, "/" + std::to_string(i)));
  store.data->Table.SetData(kFieldAncienne, std::string(48 << 20, 'a'));
  ASSERT_TRUE(store.data->Save());
  const int64_t known = store.data->LastSaveMs();
  TCheckRun run(*store.data);
  run.SaveIntervalMs = 1;
  const auto start = SteadyClock::now();
  run.RunAll(names);
  if (MsSince(start) >= known * kRunSaveWaitPerSaveTime) GTEST_SKIP() << "the run outlasted the wait";
  // Not after the first result, as a file of unknown saving time would be.
  EXPECT_EQ(run.Saves(), 1) << "the last save took " << known << " ms";
}

TEST(CheckRun, TheLastSaveWrittenAsTheRunGoesHoldsWhatTheTableHolds) {
  constexpr int kLinks = 12;
  std::map<std::string, std::string> pages;
  for (int i = 0; i < kLinks; ++i) pages["/" + std::to_string(i)] = HttpOk("page " + std::to_string(i));
  ScriptedServer server(Answer(pages, 15ms));
  const struct {
    const char* what;
    bool twice;     // the first name is given again at the end
    bool edit;      // the first link is edited once done
    bool stop;      // the run is stopped half-way
    int64_t above;  // the least size streamed, past the file's
    bool streamed;
  } cases[] = {
      {"a whole run", false, false, false, 0, true},
      {"a file just too small", false, false, false, 1, false},
      {"stopped half-way", false, false, true, 0, true},
      {"a link edited once written", false, true, false, 0, false},
      {"a name given twice", true, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStore store;
    std::vector<std::string> names = Names("lien ", kLinks);
    for (int i = 0; i < kLinks; ++i)
      AddLink(*store.data, names[i], UrlOf(server, "/" + std::to_string(i)), "avant");
    if (c.twice) names.push_back(names[0]);
    ASSERT_TRUE(store.data->Save());
    TCheckRun run(*store.data);
    run.StreamedSaveMinBytes = static_cast<int64_t>(fs::file_size(store.File())) + c.above;
    // Each check its own minute: a second check of a link shows.
    run.Clock = [minute = std::make_shared<std::atomic<int>>(0)] {
      return FixedClock() + ++*minute / 1440.0;
    };
    run.Start(names);
    const auto start = SteadyClock::now();
    while (run.Done() < 4 && MsSince(start) < 5000) {
      run.WaitForResults(20);
      run.Pump();
    }
    if (c.edit) {
      ASSERT_TRUE(store.data->TrouverLien(names[0]));
      store.data->Table.SetData(kFieldUrl, "ailleurs.example/");
    }
    if (c.stop) run.Stop();
    ASSERT_TRUE(PumpUntilFinished(run, 10000ms));
    EXPECT_EQ(run.LastSaveStreamed(), c.streamed);
    TData reloaded(store.dir.Path());
    for (int i = 0; i < kLinks; ++i)
      EXPECT_EQ(Fields(reloaded, names[i]), Fields(*store.data, names[i])) << i;
  }
}

TEST(CheckRun, WarnsOnceWhenTheFileCannotBeWrittenDuringTheRun) {
  std::map<std::string, std::string> pages;
  for (int i = 0; i < 8; ++i) pages["/" + std::to_string(i)] = HttpOk("page");
  ScriptedServer server(Answer(pages, 30ms));
  TStore store;
  const std::vector<std::string> names = Names("lien ", 8);
  for (int i = 0; i < 8; ++i) AddLink(*store.data, names[i], UrlOf(server, "/" + std::to_string(i)));
  const std::string away = store.dir.Path() + "-away";
  fs::rename(store.dir.Path(), away);  // nothing can be written there now
  TCheckRun run(*store.data);
  run.SaveIntervalMs = 50;
  run.RunAll(names);
  fs::rename(away, store.dir.Path());
  EXPECT_GE(run.Saves(), 2);
  EXPECT_EQ(store.save_errors, 1);
  // After the run, each failure is told again.
  store.data->Save();
  EXPECT_EQ(store.save_errors, 1) << "the directory is back";
  fs::rename(store.dir.Path(), away);
  store.data->Save();
  fs::rename(away, store.dir.Path());
  EXPECT_EQ(store.save_errors, 2);
}

TEST(CheckRun, StopAbandonsTheFetchesUnderWayAndSavesWhatIsDone) {
  ScriptedServer fast(Answer({{"/", HttpOk("vite")}}), "127.0.0.1");
  ScriptedServer silent_one(Silent, "127.0.0.2");
  ScriptedServer silent_two(Silent, "127.0.0.3");
  TStore store;
  store.data->CheckLimits.SilenceMs = 20000;  // only the stop can end these
  AddLink(*store.data, "rapide", UrlOf(fast, "/"));
  AddLink(*store.data, "muet 1", UrlOf(silent_one, "/a"), "avant");
  AddLink(*store.data, "muet 1 suite", UrlOf(silent_one, "/b"), "avant");
  AddLink(*store.data, "muet 2", UrlOf(silent_two, "/"), "avant");
  ASSERT_TRUE(store.data->Save());
  const std::vector<std::string> before = Fields(*store.data, "muet 1");

  TCheckRun run(*store.data);
  run.Start({"rapide", "muet 1", "muet 1 suite", "muet 2"});
  // Wait until the fast link is done and both silent hosts are asked.
  const auto start = SteadyClock::now();
  while ((run.Done() < 1 || run.Fetching().size() < 2) && MsSince(start) < 5000) {
    run.WaitForResults(20);
    run.Pump();
  }
  ASSERT_EQ(run.Done(), 1);
  ASSERT_EQ(run.Fetching().size(), 2u);

  const auto stopped = SteadyClock::now();
  run.Stop();
  ASSERT_TRUE(PumpUntilFinished(run, 5000ms));
  EXPECT_LT(MsSince(stopped), 1000);
  EXPECT_EQ(run.Done(), 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(silent_one.Requests().size(), 1u) << "no new fetch after the stop";

  TData reloaded(store.dir.Path());
  ASSERT_TRUE(reloaded.TrouverLien("rapide"));
  EXPECT_EQ(reloaded.Table.GetData(kFieldEtat), kEtatChangements);
  for (const char* nom : {"muet 1", "muet 1 suite", "muet 2"}) {
    ASSERT_TRUE(reloaded.TrouverLien(nom));
    EXPECT_EQ(reloaded.Table.GetData(kFieldMaj), kOldDate) << nom << ": as if not checked";
    EXPECT_EQ(reloaded.Table.GetData(kFieldEtat), kEtatPasDeChangement) << nom;
  }
  EXPECT_EQ(Fields(*store.data, "muet 1"), before);
}

TEST(CheckRun, NamesWithoutALinkAreDoneWithoutAFetchOrASave) {
  TStore store;
  AddLink(*store.data, "Site", "127.0.0.1:1/");
  ASSERT_TRUE(store.data->Save());
  const auto written = fs::last_write_time(store.File());
  TCheckRun run(*store.data);
  const std::vector<TCheckRunResult> done = run.RunAll({"site", "absent"});
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].Outcome, TCheckOutcome::NotFound);
  EXPECT_EQ(done[1].Index, 1);
  EXPECT_EQ(run.Done(), 2);
  EXPECT_EQ(run.Saves(), 0);
  EXPECT_EQ(fs::last_write_time(store.File()), written);
  ASSERT_TRUE(store.data->TrouverLien("Site"));
  EXPECT_EQ(store.data->Table.GetData(kFieldMaj), kDateInconnue);
}

TEST(CheckRun, AnEmptyListIsFinishedByTheFirstPump) {
  TStore store;
  TCheckRun run(*store.data);
  run.Start({});
  EXPECT_TRUE(run.Pump().empty());
  EXPECT_TRUE(run.Finished());
  EXPECT_EQ(run.Saves(), 0);
}

}  // namespace
}  // namespace veilex
