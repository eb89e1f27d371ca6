// Opening sealed sittings: one X25519 operation each. The records window opens many at once, so
// the batch is measured on one thread and on every core it is given.

#include <benchmark/benchmark.h>

#include <lucen/records/seal.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lucen::records;

// About the size of a sealed 90-answer sitting.
std::string Payload(int i) {
    // The index goes into the text, so each payload of a batch differs while its length stays
    // nearly the same.
    std::string text = "{\"respondent\":\"学生" + std::to_string(i) + "\",\"answers\":[";
    for (int a = 0; a < 90; ++a) {
        text += "{\"q\":\"问题文本问题文本\",\"c\":\"有时\",\"v\":2},";
    }
    return text + "]}";
}

// Made at the first call and shared by all benchmarks here, so whatever was sealed with the public
// key can be opened with the matching secret one.
const KeyPair& Keys() {
    static const KeyPair keys = GenerateKeyPair();
    return keys;
}

void BM_SealOneSitting(benchmark::State& state) {
    // Built once outside the loop, so that putting the string together isn't counted as sealing.
    const std::string payload = Payload(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Seal(Keys().publicKey, payload));
    }
}
BENCHMARK(BM_SealOneSitting);

// The first argument is the number of sittings and the second the number of threads: {10000, 2}
// opens 10,000 on two. Sealing the batch comes before the loop and is not timed.
void BM_UnsealSittings(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    std::vector<std::vector<unsigned char>> sealed;
    sealed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        sealed.push_back(Seal(Keys().publicKey, Payload(static_cast<int>(i))));
    }
    for (auto _ : state) {
        // Each iteration opens the same batch again, so iterations differ in nothing but timing
        // noise.
        benchmark::DoNotOptimize(UnsealMany(Keys().publicKey, Keys().secretKey, sealed, threads));
    }
    // Counts single sittings, not batches, so the reported rate is openings per second and can be
    // compared across batch sizes.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_UnsealSittings)
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond);

// The list's summaries: about 250 bytes each, so the X25519 operation is nearly all of the cost.
void BM_UnsealSummaries(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    std::vector<std::vector<unsigned char>> sealed;
    sealed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Only the number in the name changes, from one digit to five at 100,000 summaries, so the
        // sizes stay within a few bytes of each other.
        sealed.push_back(
            Seal(Keys().publicKey, "{\"v\":1,\"respondent\":\"学生" + std::to_string(i) +
                                       "\",\"score\":12,\"scoreText\":\"12\",\"bandText\":"
                                       "\"轻度抑郁症状。建议观察等待，并在随访时重新评估。\","
                                       "\"alerts\":[]}"));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnsealMany(Keys().publicKey, Keys().secretKey, sealed, threads));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
// Real time makes the one-thread and two-thread rows comparable: the gain from a second thread
// shows as less elapsed time.
BENCHMARK(BM_UnsealSummaries)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same summaries as a writer stores them now: padded, encrypted under batch keys of at most
// kBatchSittings sittings, one X25519 operation per batch; opened on T threads sharing the cache
// of opened batch keys, as the records window's pool does.
void BM_OpenBatchSealedSummaries(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    std::vector<std::vector<unsigned char>> sealed;
    std::vector<std::string> contexts;
    sealed.reserve(count);
    BatchSealer batch(Keys().publicKey);
    for (std::size_t i = 0; i < count; ++i) {
        batch.NextSitting();
        contexts.push_back("lucen sitting summary " + std::to_string(i));
        sealed.push_back(batch.Seal("{\"v\":1,\"respondent\":\"学生" + std::to_string(i) +
                                        "\",\"score\":12,\"scoreText\":\"12\",\"bandText\":"
                                        "\"轻度抑郁症状。建议观察等待，并在随访时重新评估。\","
                                        "\"alerts\":[]}",
                                    contexts.back(), kSummaryBucket));
    }
    for (auto _ : state) {
        BatchKeyCache cache;
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (std::size_t i = t * count / threads; i < (t + 1) * count / threads; ++i) {
                    benchmark::DoNotOptimize(cache.Open(Keys().publicKey, Keys().secretKey,
                                                        sealed[i].data(), sealed[i].size(),
                                                        contexts[i]));
                }
            });
        }
        for (auto& thread : pool) {
            thread.join();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_OpenBatchSealedSummaries)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Wrapping the key is done once as preparation; the loop times only getting the secret key back
// from the password.
void BM_DerivePasswordKey(benchmark::State& state) {
    const KeyPair& keys = Keys();
    // 14 is the length of the text in bytes, without the terminating zero, and has to change with
    // it.
    const SecretBytes password = SecretBytes::FromBytes("bench password", 14);
    const WrappedKey wrapped = WrapWithPassword(keys.publicKey, keys.secretKey, password);
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnwrapSecretKey(wrapped, &password));
    }
}
BENCHMARK(BM_DerivePasswordKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
