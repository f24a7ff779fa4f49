#include "FuzzTarget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace fl::fuzz {

namespace {
std::map<std::string, TEntry>& Entries()
{
    static std::map<std::string, TEntry> entries;
    return entries;
}
} // namespace

bool Register(const char* name, TEntry entry)
{
    Entries()[name] = entry;
    return true;
}

TEntry Find(const char* name)
{
    const auto it = Entries().find(name);
    return it == Entries().end() ? nullptr : it->second;
}

} // namespace fl::fuzz

namespace {

const QString kFuzzDir = QStringLiteral(FL_FUZZ_DIR);

std::vector<std::string> TargetNames()
{
    std::vector<std::string> names;
    for (const QString& file : QDir(kFuzzDir).entryList({QStringLiteral("*_fuzz.cpp")}, QDir::Files, QDir::Name))
        names.push_back(file.chopped(int(sizeof "_fuzz.cpp") - 1).toStdString());
    return names;
}

QStringList Inputs(const QString& folder)
{
    QStringList files;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) files << fi.filePath();
    return files;
}

} // namespace

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

// Every target's seeds and every input that once crashed, hung or leaked run through the same
// entry point the fuzzer drives; a fault aborts the suite under the sanitizers.
TEST_P(FuzzReplay, SeedsAndRegressions)
{
    const fl::fuzz::TEntry entry = fl::fuzz::Find(GetParam().c_str());
    ASSERT_NE(entry, nullptr) << "no entry point registered for " << GetParam();
    const QString name = QString::fromStdString(GetParam());
    const QStringList seeds = Inputs(kFuzzDir + QStringLiteral("/corpus/") + name);
    EXPECT_FALSE(seeds.isEmpty()) << "a target needs seeds in fuzz/corpus/" << GetParam();
    const QStringList inputs = seeds + Inputs(kFuzzDir + QStringLiteral("/regressions/") + name);
    for (const QString& path : inputs) {
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

// A regression folder belongs to a target that exists.
TEST(FuzzReplayFolders, EveryRegressionFolderHasATarget)
{
    const std::vector<std::string> names = TargetNames();
    for (const QString& folder : QDir(kFuzzDir + QStringLiteral("/regressions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_NE(std::find(names.begin(), names.end(), folder.toStdString()), names.end()) << folder.toStdString();
}

// A target whose code changes the working folder still finds its corpus and writes its findings
// where it was started: every path the fuzzer reads is made absolute first.
TEST(FuzzPaths, RelativePathsBecomeAbsoluteBeforeTheFuzzerReadsThem)
{
    const std::string cwd = QDir::currentPath().toStdString() + "/";
    struct TCase {
        std::vector<std::string> In, Out;
    };
    const std::vector<TCase> cases = {
        {{"prog", "found", "/abs/corpus", "-runs=5", "-dict=fuzz/dict/x.dict"},
         {"prog", cwd + "found", "/abs/corpus", "-runs=5", "-dict=" + cwd + "fuzz/dict/x.dict", "-artifact_prefix=" + cwd}},
        {{"prog", "-artifact_prefix=out/", "-exact_artifact_path=/tmp/one", "-merge_control_file=m", "crash-1"},
         {"prog", "-artifact_prefix=" + cwd + "out/", "-exact_artifact_path=/tmp/one", "-merge_control_file=" + cwd + "m",
          cwd + "crash-1"}},
        {{"prog", "-artifact_prefix=/abs/", "-max_total_time=1200"}, {"prog", "-artifact_prefix=/abs/", "-max_total_time=1200"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(fl::fuzz::AbsolutePaths(c.In), c.Out) << c.In[1];
}
