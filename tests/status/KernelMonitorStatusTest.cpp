// The kernel hwmon device a kernel board's fans go through, its going, and
// the drivers' labels of the channels read, in each form of the status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "status/StatusFile.h"
#include "tests/status/StatusSamples.h"

namespace corvane {
namespace {

// The same snapshot is written before and after a device is named, so the key's absence is checked
// as well as its presence. The device text has to come through the JSON, the Prometheus and the
// plain text unshortened.
TEST(KernelMonitorStatus, NamedInEveryFormAndItsGoingSaid) {
  StatusSnapshot s = statustest::FuzzySample();
  EXPECT_EQ(StatusToJson(s).find("kernelMonitor"), std::string::npos);  // a board reached at its ports
  s.kernelMonitor = "nct6799@nct6775.656";
  s.kernelMonitorGone = true;
  const std::string json = StatusToJson(s);
  EXPECT_NE(json.find("\"kernelMonitor\": \"nct6799@nct6775.656\""), std::string::npos) << json;
  // Parsing goes into a fresh snapshot, so the values checked below can only have come from the
  // JSON text.
  StatusSnapshot read;
  std::string error;
  ASSERT_TRUE(ParseStatusJson(json, read, error)) << error;
  EXPECT_EQ(read.kernelMonitor, "nct6799@nct6775.656");
  EXPECT_TRUE(read.kernelMonitorGone);
  // The leading newline ties the match to the start of a line, so a comment line that mentions the
  // metric would not satisfy it.
  EXPECT_NE(StatusToPrometheus(s).find("\ncorvane_kernel_monitor_gone{device=\"nct6799@nct6775.656\"} 1\n"),
            std::string::npos);
  EXPECT_NE(StatusToText(s).find("nct6799@nct6775.656 (gone: its driver was unloaded; the chip drives the fans)"),
            std::string::npos)
      << StatusToText(s);
}

// The CPU temperature from coretemp's labelled package channel, the CPU fan on
// a labelled tachometer, the system fan's unlabelled.
StatusSnapshot LabelledSample() {
  // The system fan's entry is left as it was, which lets the tests below check that an unlabelled
  // channel adds nothing.
  StatusSnapshot s = statustest::FuzzySample();
  s.kernelMonitor = "nct6799@nct6775.656";
  // The last field is the duty output. A temperature has none, and the empty text leaves the
  // "duty" key out of its JSON entry.
  s.channelLabels.cpuTemp = ChannelLabel{"coretemp@coretemp.0", "temp1", "Package id 0", ""};
  s.channelLabels.cpuFan = ChannelLabel{"nct6799@nct6775.656", "fan2", "CPUFAN", "pwm2"};
  return s;
}

TEST(KernelChannelLabels, AddedToEveryFormBesideTheKeysThatWereThere) {
  const StatusSnapshot s = LabelledSample();
  const std::string json = StatusToJson(s);
  // No comma follows the closing brace, so this object has to be the last key of the file. The
  // text also shows that sysFan gets no entry.
  EXPECT_NE(json.find("  \"channelLabels\": {\n"
                      "    \"cpuTemp\": {\n"
                      "      \"device\": \"coretemp@coretemp.0\",\n"
                      "      \"channel\": \"temp1\",\n"
                      "      \"label\": \"Package id 0\"\n"
                      "    },\n"
                      "    \"cpuFan\": {\n"
                      "      \"device\": \"nct6799@nct6775.656\",\n"
                      "      \"channel\": \"fan2\",\n"
                      "      \"label\": \"CPUFAN\",\n"
                      "      \"duty\": \"pwm2\"\n"
                      "    }\n"
                      "  }\n"),
            std::string::npos)
      << json;
  // Every other key as it is without the labels.
  StatusSnapshot unlabelled = s;
  unlabelled.channelLabels = {};
  // ordered_json keeps the keys in the order read, so the comparison covers their order and layout
  // as well as their values. The plain json type would sort them and the texts could differ for
  // that alone.
  nlohmann::ordered_json fields = nlohmann::ordered_json::parse(json);
  fields.erase("channelLabels");
  EXPECT_EQ(fields.dump(2) + "\n", StatusToJson(unlabelled));

  StatusSnapshot read;
  std::string error;
  ASSERT_TRUE(ParseStatusJson(json, read, error)) << error;
  // Equality also covers what the JSON left out: the system fan's entry and the temperature's duty
  // must read back as they were.
  EXPECT_EQ(read.channelLabels, s.channelLabels);

  const std::string text = StatusToText(s);
  EXPECT_NE(text.find("\nCPU temperature:  45.5 °C (coretemp temp1 \"Package id 0\")\n"), std::string::npos) << text;
  // The percentage is rounded down: 96 of 255 is 37.6 %, shown as 37.
  EXPECT_NE(text.find("\nCPU fan:          2812 RPM, duty 96 of 255 (37 %) (nct6799 fan2 \"CPUFAN\")\n"),
            std::string::npos)
      << text;
  // The newline straight after the duty proves that no empty brackets are added for a channel
  // without a label.
  EXPECT_NE(text.find("\nSystem fan:       1500 RPM, duty 64 of 255 (25 %)\n"), std::string::npos) << text;
  const std::string prometheus = StatusToPrometheus(s);
  EXPECT_NE(prometheus.find("\ncorvane_cpu_temperature_label_info{device=\"coretemp@coretemp.0\",channel=\"temp1\","
                            "label=\"Package id 0\"} 1\n"),
            std::string::npos)
      << prometheus;
  EXPECT_NE(prometheus.find("\ncorvane_fan_label_info{fan=\"cpu\",device=\"nct6799@nct6775.656\",channel=\"fan2\","
                            "pwm=\"pwm2\",label=\"CPUFAN\"} 1\n"),
            std::string::npos)
      << prometheus;
  EXPECT_EQ(prometheus.find("fan=\"system\",device"), std::string::npos);
}

TEST(KernelChannelLabels, AMalformedEntryIsRefusedWithItsFault) {
  const std::string json = StatusToJson(LabelledSample());
  // The faults go one level deeper each time: the whole field, one entry, then the label inside an
  // entry. A missing label and one of the wrong type give the same message.
  const struct {
    const char* entry;
    const char* fault;
  } cases[] = {
      {"[]", "field \"channelLabels\" is not an object"},
      {"{\"cpuFan\": \"CPUFAN\"}", "channel label \"cpuFan\" is not an object"},
      {"{\"cpuTemp\": {\"device\": \"coretemp@coretemp.0\", \"channel\": \"temp1\"}}",
       "channel label \"cpuTemp\" has no text \"label\""},
      {"{\"sysFan\": {\"device\": \"d\", \"channel\": \"fan1\", \"label\": 7}}",
       "channel label \"sysFan\" has no text \"label\""},
  };
  for (const auto& c : cases) {
    // Only channelLabels is replaced in an otherwise valid status, so the refusal can't stem from
    // another field.
    nlohmann::json object = nlohmann::json::parse(json);
    object["channelLabels"] = nlohmann::json::parse(c.entry);
    StatusSnapshot read;
    std::string error;
    EXPECT_FALSE(ParseStatusJson(object.dump(), read, error)) << c.entry;
    EXPECT_EQ(error, c.fault);
  }
}

}  // namespace
}  // namespace corvane
