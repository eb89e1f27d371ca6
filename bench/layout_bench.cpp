// Showing a question whose text is long: the caption view this program uses against a word-
// wrapping QLabel, which it used before, in the same scroll area and the same run. Run with
// QT_QPA_PLATFORM=offscreen (set here when unset).

#include <benchmark/benchmark.h>

#include <lucen/app/wrapped_text.h>

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

QString Question(int characters) {
    const QString sentence = QStringLiteral("这是一个很长的问题，用来测量窗口的布局时间。");
    QString text;
    text.reserve(characters);
    while (text.size() < characters) {
        text += sentence;
    }
    text.truncate(characters);
    return text;
}

// A panel like a question's: the caption, two options, a stretch; shown in a scroll area of a
// question area's size, and laid out until nothing is pending.
template <typename MakeCaption>
void ShowQuestion(benchmark::State& state, MakeCaption makeCaption) {
    const QString text = Question(static_cast<int>(state.range(0)));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(487, 300);
    area.show();
    for (auto _ : state) {
        auto* panel = new QWidget;
        auto* layout = new QVBoxLayout(panel);
        layout->addWidget(makeCaption(text, panel));
        layout->addWidget(new lucen::app::WrappingRadioButton(QStringLiteral("否"), panel));
        layout->addWidget(new lucen::app::WrappingRadioButton(QStringLiteral("是"), panel));
        layout->addStretch(1);
        area.setWidget(panel);
        for (int i = 0; i < 5; ++i) {
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
        benchmark::DoNotOptimize(panel->height());
        delete area.takeWidget();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CaptionWrappingLabel(benchmark::State& state) {
    ShowQuestion(state, [](const QString& text, QWidget* parent) {
        auto* caption = new lucen::app::WrappingLabel(parent);
        caption->SetText(text);
        return caption;
    });
}
BENCHMARK(BM_CaptionWrappingLabel)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CaptionQLabel(benchmark::State& state) {
    ShowQuestion(state, [](const QString& text, QWidget* parent) {
        auto* caption = new QLabel(text, parent);
        caption->setWordWrap(true);
        caption->setTextFormat(Qt::PlainText);
        return caption;
    });
}
BENCHMARK(BM_CaptionQLabel)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
