// Throughput of the own XML reader and writer on a 50 MB document shaped like a database: folders
// of entries with attributes, dates in the comma format, escaped texts and custom fields.
#include "model/flModelUtils.h"
#include "model/flXmlParser.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

// Built as text directly (the writer has its own benchmark below).
const QByteArray& Document()
{
    static const QByteArray doc = [] {
        std::mt19937 gen(1);
        QString t;
        t.reserve(52 * 1000 * 1000);
        t += QStringLiteral("<?xml version=\"1.0\"?>\r\n<database version=\"19\">");
        auto attr = [&t](const char* name, const QString& value) {
            t += u' ';
            t += QLatin1StringView(name);
            t += QStringLiteral("=\"");
            AppendXmlEncoded(t, value);
            t += u'"';
        };
        auto elem = [&t](const char* name, const QString& value) {
            t += u'<';
            t += QLatin1StringView(name);
            t += u'>';
            AppendXmlEncoded(t, value);
            t += QStringLiteral("</");
            t += QLatin1StringView(name);
            t += u'>';
        };
        int i = 0;
        for (; t.size() < 50 * 1000 * 1000; ++i) {
            if (i % 200 == 0) {
                if (i) t += QStringLiteral("</folder>");
                t += QStringLiteral("<folder");
                attr("id", NewFingerPrint());
                attr("name", QStringLiteral("Folder %1 & more").arg(i / 200));
                t += u'>';
            }
            t += QStringLiteral("<entry");
            attr("id", NewFingerPrint());
            attr("class", QString::number(i % 14));
            attr("created", DateTimeToXml(45000 + (gen() % 1000000) / 1000.0));
            attr("modified", DateTimeToXml(45300 + (gen() % 1000000) / 1000.0));
            attr("expires", QStringLiteral("2147483647"));
            t += u'>';
            elem("description", QStringLiteral("Account <%1> at \"Example\"").arg(i));
            elem("user", QStringLiteral("user%1@example.com").arg(gen()));
            elem("password", QStringLiteral("k3Jd9aQ2mZx8Lw0Pq7Rt5Ys1Vb4Nc6Hf8Gj2Ke9Dl1Sa3Fo5Iu7Ey0Tr2We4Q%1==").arg(gen()));
            elem("url", QStringLiteral("https://www.example.com/login?id=%1&lang=de").arg(i));
            elem("comment", QString::fromUtf8("Notizen f\u00fcr den Zugang \u2013 bitte nicht l\u00f6schen. Zeile %1").arg(i));
            t += QStringLiteral("<customfields>");
            for (int f = 0; f < 2; ++f) {
                t += QStringLiteral("<field");
                attr("name", QStringLiteral("PIN %1").arg(f));
                attr("value", QString::number(gen() % 100000));
                attr("type", QStringLiteral("1"));
                t += QStringLiteral("></field>");
            }
            t += QStringLiteral("</customfields></entry>");
        }
        t += QStringLiteral("</folder></database>");
        return t.toUtf8();
    }();
    return doc;
}

// Opening: bytes with their decoding to text, the parse and the tree. Freeing the tree is
// measured on its own below.
void BM_XmlParse(benchmark::State& state)
{
    const QByteArray& doc = Document();
    for (auto _ : state) {
        auto* p = new TXmlParser;
        p->LoadFromBytes(doc);
        benchmark::DoNotOptimize(p->Root()->ChildNodes().Count());
        state.PauseTiming();
        delete p;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.size());
    state.counters["MB"] = doc.size() / 1e6;
}

void BM_XmlParseAndFree(benchmark::State& state)
{
    const QByteArray& doc = Document();
    for (auto _ : state) {
        TXmlParser p;
        p.LoadFromBytes(doc);
        benchmark::DoNotOptimize(p.Root()->ChildNodes().Count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.size());
}
// The first parse of a process also pays for growing the heap (page faults): run once, first.
BENCHMARK(BM_XmlParseAndFree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_XmlParseAndFree)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_XmlWrite(benchmark::State& state)
{
    const QByteArray& doc = Document();
    TXmlParser p;
    p.LoadFromBytes(doc);
    p.SecureClear();
    for (auto _ : state) {
        const QByteArray out = p.GetText().toUtf8();  // the tree as UTF-8 text, as it goes to a file
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.size());
}
BENCHMARK(BM_XmlWrite)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
