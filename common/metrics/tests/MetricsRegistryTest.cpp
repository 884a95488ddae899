/*
 * Exercises MetricsRegistry and MetricFamily through their public calls. It checks that repeated
 * registration returns the same objects and that invalid names and shapes throw without leaving
 * state behind. It also checks that collect() orders families by name and series by label value,
 * and that callback series vanish with their MetricCallback handle. Further tests cover setting
 * the process start time once and losing no increments under concurrent use. Each test builds its
 * own registry and never touches the process-wide one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MetricsRegistry.h"
#include "ProcessMetrics.h"

namespace {

TEST(MetricsRegistryTest, AskingAgainReturnsTheSameFamilyAndSeries) {
  MetricsRegistry registry;
  MetricCounter& first = registry.counterFamily("kx_sent_total", "Sent.", {"feed"}).counter({"out"});
  MetricCounter& again = registry.counterFamily("kx_sent_total", "Sent.", {"feed"}).counter({"out"});
  // Same address: the second request found both the family and the series, so the increments of 2
  // and 1 land on one value of 3.
  EXPECT_EQ(&first, &again);
  first.increment(2);
  again.increment();
  EXPECT_EQ(registry.scrapeText(),
            "# HELP kx_sent_total Sent.\n# TYPE kx_sent_total counter\nkx_sent_total{feed=\"out\"} 3\n");
}

TEST(MetricsRegistryTest, RefusesNamesAndShapesThatCannotBeScraped) {
  MetricsRegistry registry;
  // A counter name must end in "_total"; without it the call throws instead of registering.
  EXPECT_THROW(registry.counterFamily("kx_sent", "No _total."), std::invalid_argument);
  EXPECT_THROW(registry.gaugeFamily("kx-level", "Dash."), std::invalid_argument);
  EXPECT_THROW(registry.gaugeFamily("kx_level", "Label.", {"__x"}), std::invalid_argument);
  MetricFamily& family = registry.gaugeFamily("kx_level", "Level.", {"channel"});
  // Once kx_level exists, asking for it with other labels or as a counter is a logic_error rather
  // than an argument error.
  EXPECT_THROW(registry.gaugeFamily("kx_level", "Level.", {"freq"}), std::logic_error);
  EXPECT_THROW(registry.counterFamily("kx_level", "Level."), std::logic_error);
  // The family has one label, so zero or two values are refused, and asking a gauge family for a
  // counter series is a logic_error.
  EXPECT_THROW(family.gauge({}), std::invalid_argument);
  EXPECT_THROW(family.gauge({"A", "B"}), std::invalid_argument);
  EXPECT_THROW(family.counter({"A"}), std::logic_error);
  // Nothing half-made was left behind.
  EXPECT_EQ(registry.collect().size(), 1u);
  // The failed series requests added no samples to the one family that exists.
  EXPECT_TRUE(registry.collect()[0].samples.empty());
}

TEST(MetricsRegistryTest, FamiliesInNameOrderAndSeriesInLabelOrder) {
  MetricsRegistry registry;
  // Families are registered against name order and series are set zulu first, so the sorted result
  // cannot come from insertion order.
  MetricFamily& clients = registry.gaugeFamily("kx_clients", "Clients.", {"feed"});
  registry.counterFamily("kx_a_total", "A.");
  clients.gauge({"zulu"}).set(1);
  clients.gauge({"alpha"}).set(2);
  const std::vector<MetricFamilySnapshot> families = registry.collect();
  ASSERT_EQ(families.size(), 2u);
  EXPECT_EQ(families[0].name, "kx_a_total");
  EXPECT_EQ(families[1].name, "kx_clients");
  ASSERT_EQ(families[1].samples.size(), 2u);
  EXPECT_EQ(families[1].samples[0].labelValues, std::vector<std::string>{"alpha"});
  EXPECT_EQ(families[1].samples[1].labelValues, std::vector<std::string>{"zulu"});
}

TEST(MetricsRegistryTest, CallbackSeriesLiveAsLongAsTheirHandle) {
  MetricsRegistry registry;
  MetricFamily& level = registry.gaugeFamily("kx_level_dbfs", "Level.", {"channel"});
  std::optional<double> valueA = -20.5;
  // valueA is captured by reference, so each scrape reports whatever it holds at that moment.
  MetricCallback a = level.addCallback({"A"}, [&valueA] { return valueA; });
  MetricCallback b = level.addCallback({"B"}, [] { return std::optional<double>(-30); });
  EXPECT_EQ(registry.scrapeText(), "# HELP kx_level_dbfs Level.\n# TYPE kx_level_dbfs gauge\n"
                                   "kx_level_dbfs{channel=\"A\"} -20.5\nkx_level_dbfs{channel=\"B\"} -30\n");
  valueA.reset();  // nothing known yet: the series is left out
  // Dropping handle b removes series B, and A returns no value, so only the two header lines
  // remain.
  b.reset();
  EXPECT_EQ(registry.scrapeText(), "# HELP kx_level_dbfs Level.\n# TYPE kx_level_dbfs gauge\n");
  // An owned series cannot take the place of a callback, nor the reverse.
  valueA = 1;
  // Handle a is still alive, so its labels stay taken even though valueA has a value again.
  EXPECT_THROW(level.gauge({"A"}), std::logic_error);
  level.gauge({"C"});
  EXPECT_THROW((void)level.addCallback({"C"}, [] { return std::optional<double>(1); }), std::logic_error);
}

TEST(MetricsRegistryTest, AReplacedCallbacksHandleRemovesOnlyItsOwn) {
  MetricsRegistry registry;
  MetricFamily& clients = registry.gaugeFamily("kx_clients", "Clients.", {"feed"});
  MetricCallback old = clients.addCallback({"out"}, [] { return std::optional<double>(1); });
  // A second callback for the same labels takes over that series, and the scrape shows one sample
  // with value 2.
  MetricCallback current = clients.addCallback({"out"}, [] { return std::optional<double>(2); });
  // Resetting the replaced handle must leave the newer callback's series in place.
  old.reset();
  const MetricFamilySnapshot snapshot = clients.collect();
  ASSERT_EQ(snapshot.samples.size(), 1u);
  EXPECT_EQ(snapshot.samples[0].value, 2);
  // Moving a handle keeps its series registered; assigning an empty MetricCallback to the target
  // then removes it.
  MetricCallback moved = std::move(current);
  EXPECT_EQ(clients.collect().samples.size(), 1u);
  moved = MetricCallback();
  EXPECT_TRUE(clients.collect().samples.empty());
}

TEST(MetricsRegistryTest, ProcessStartTimeIsSetOnce) {
  MetricsRegistry registry;
  registerProcessMetrics(registry);
  // Empty help still returns the existing family, since help is not compared.
  const double first = registry.gaugeFamily("process_start_time_seconds", "").gauge().value();
  // The value is seconds since the Unix epoch, so a wall clock set to the present exceeds 1.5e9.
  EXPECT_GT(first, 1.5e9);
  // After the value is overwritten with first − 100, the second registerProcessMetrics call must
  // leave that non-zero value alone.
  registry.gaugeFamily("process_start_time_seconds", "").gauge().set(first - 100);
  registerProcessMetrics(registry);
  EXPECT_EQ(registry.gaugeFamily("process_start_time_seconds", "").gauge().value(), first - 100);
}

// Increments from several threads while another thread scrapes and
// registers callbacks: nothing is lost, and (under TSan) nothing races.
TEST(MetricsRegistryTest, ConcurrentIncrementsScrapesAndCallbacks) {
  MetricsRegistry registry;
  // Four threads each add 20000 to their own counter, to the shared counter and to the gauge, so
  // shared and the gauge should end at 80000 and each own counter at 20000.
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&registry, t] {
      MetricFamily& family = registry.counterFamily("kx_events_total", "Events.", {"source"});
      MetricCounter& mine = family.counter({"t" + std::to_string(t)});
      MetricCounter& shared = family.counter({"shared"});
      MetricGauge& level = registry.gaugeFamily("kx_level", "Level.").gauge();
      for (int i = 0; i < kIncrements; ++i) {
        mine.increment();
        shared.increment();
        level.add(1);
      }
    });
  }
  // A fifth thread adds and drops callbacks while scraping, so collect() runs while the worker
  // threads are still registering families.
  threads.emplace_back([&registry] {
    MetricFamily& family = registry.gaugeFamily("kx_callbacks", "Callbacks.", {"n"});
    for (int i = 0; i < 200; ++i) {
      // The handle is destroyed at the end of each iteration, so no callback series survive, which
      // the final check relies on.
      MetricCallback handle = family.addCallback({std::to_string(i % 3)}, [i] { return std::optional<double>(i); });
      (void)registry.scrapeText();
    }
  });
  for (std::thread& thread : threads) thread.join();
  MetricFamily& events = registry.counterFamily("kx_events_total", "Events.", {"source"});
  EXPECT_EQ(events.counter({"shared"}).value(), uint64_t{kThreads} * kIncrements);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(events.counter({"t" + std::to_string(t)}).value(), uint64_t{kIncrements});
  // The gauge's add uses a compare-exchange loop, and 80000 is exactly representable, so exact
  // equality with the double holds.
  EXPECT_EQ(registry.gaugeFamily("kx_level", "Level.").gauge().value(), double{kThreads} * kIncrements);
  EXPECT_TRUE(registry.gaugeFamily("kx_callbacks", "Callbacks.", {"n"}).collect().samples.empty());
}

}  // namespace
