#include "capture/city_refresh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "common/ascii.h"
#include "common/system_calls.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace lark {
namespace {

constexpr std::size_t piece_size = 8192;

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The body as it arrives, inflated into "city.part" in pieces of at most 8,192 bytes. The
// file is created with the first body bytes and never follows a link.
class GunzipToPart {
public:
    GunzipToPart(const HeldFolder& folder, std::uint64_t limit, std::stop_token stop)
        : folder_(&folder), limit_(limit), stop_(std::move(stop)) {
        inflate_ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    }
    ~GunzipToPart() {
        if (inflate_ready_) inflateEnd(&stream_);
    }
    GunzipToPart(const GunzipToPart&) = delete;
    GunzipToPart& operator=(const GunzipToPart&) = delete;

    bool feed(std::string_view piece) {
        if (stop_.stop_requested() || failed_ || !inflate_ready_) return false;
        if (!file_ && !create()) return false;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream_.avail_in = static_cast<uInt>(piece.size());
        std::array<unsigned char, piece_size> out{};
        do {
            if (member_ended_) {
                if (stream_.avail_in == 0) break;
                inflateReset(&stream_);  // another gzip member follows
                member_ended_ = false;
            }
            stream_.next_out = out.data();
            stream_.avail_out = static_cast<uInt>(out.size());
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = out.size() - stream_.avail_out;
            if (status == Z_STREAM_END) {
                member_ended_ = true;
            } else if (status == Z_BUF_ERROR && produced == 0) {
                break;
            } else if (status != Z_OK) {
                return fail_transfer();
            }
            written_ += produced;
            if (written_ > limit_) return fail_transfer();
            if (produced > 0 &&
                !write_all(file_.get(), std::string_view(reinterpret_cast<const char*>(out.data()), produced)))
                return fail_transfer();
        } while (stream_.avail_in > 0 || stream_.avail_out == 0);
        return true;
    }

    // The whole body arrived: it must have ended a gzip member; the file is flushed and closed.
    bool finish() {
        if (!file_ || !member_ended_ || failed_) return false;
        const bool synced = sync_file(file_.get()).has_value();
        const bool closed = close_file(file_).has_value();
        return synced && closed;
    }

    // Closes and deletes "city.part" (a failure to delete is ignored).
    void discard() {
        file_.reset();
        if (created_) (void)folder_->remove(city_part_name);
    }

    bool created() const { return created_; }
    bool create_failed() const { return create_failed_; }

private:
    bool create() {
        // Whatever has the name goes first, so a planted link or a second name of another file
        // is never written through.
        (void)folder_->remove(city_part_name);
        auto file = folder_->open_file(city_part_name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!file) {
            create_failed_ = true;
            return false;
        }
        file_ = std::move(*file);
        created_ = true;
        return true;
    }

    bool fail_transfer() {
        failed_ = true;
        return false;
    }

    const HeldFolder* folder_;
    std::uint64_t limit_;
    std::stop_token stop_;
    z_stream stream_{};
    bool inflate_ready_ = false;
    bool member_ended_ = false;
    bool failed_ = false;
    bool created_ = false;
    bool create_failed_ = false;
    UniqueFd file_;
    std::uint64_t written_ = 0;
};

bool is_fresh(const HeldFolder& folder, std::chrono::system_clock::time_point now) {
    const auto status = folder.status(city_file_name);
    if (!status) return false;
    const struct stat& info = *status;
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    const auto age = now - modified;
    return age >= std::chrono::system_clock::duration::zero() && age < city_max_age;
}

}  // namespace

std::string city_download_origin(const std::optional<std::string>& environment_value,
                                 std::string_view built_in_origin) {
    if (!environment_value || !is_valid_utf8(*environment_value)) return std::string(built_in_origin);
    std::string_view value = trim_blanks(*environment_value);
    if (!starts_with_ignoring_ascii_case(value, "https://")) return std::string(built_in_origin);
    while (value.ends_with('/')) value.remove_suffix(1);
    return std::string(value);
}

std::string city_download_url(std::string_view origin, std::chrono::system_clock::time_point now, int months_back) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    if (seconds < 0) seconds = 0;  // a clock before 1970 counts as its first day
    std::tm date{};
    ::gmtime_r(&seconds, &date);
    const long month_number = 12L * (date.tm_year + 1900L) + date.tm_mon - months_back;
    char tail[32];
    std::snprintf(tail, sizeof tail, "%ld-%02ld.mmdb.gz", month_number / 12, month_number % 12 + 1);
    return std::string(origin) + std::string(city_download_path) + tail;
}

CityRefreshOutcome refresh_city_db(CityReaderSlot& slot, const CityRefreshSetup& setup, std::stop_token stop) {
    if (!setup.ipdb_folder) return CityRefreshOutcome::no_folder;
    const HeldFolder& folder = *setup.ipdb_folder;
    if (is_fresh(folder, setup.now())) return CityRefreshOutcome::fresh;
    const HttpsClient client(setup.client_options);

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (stop.stop_requested()) return CityRefreshOutcome::stopped;
        HttpsRequest request(city_download_url(setup.origin, setup.now(), attempt), city_download_deadline,
                             static_cast<std::size_t>(setup.size_limit));
        request.stop = stop;
        GunzipToPart sink(folder, setup.size_limit, stop);
        const auto answer = client.get_streaming(request, [&sink](std::string_view piece) { return sink.feed(piece); });

        if (!answer && sink.create_failed()) return CityRefreshOutcome::part_not_created;
        if (!answer && !sink.created() &&
            (answer.error().kind == HttpsFailure::unreachable || answer.error().kind == HttpsFailure::http_error)) {
            continue;  // a failed request: the month before, or the end
        }
        if (!answer || answer->over_limit || !sink.finish()) {
            sink.discard();
            return stop.stop_requested() ? CityRefreshOutcome::stopped : CityRefreshOutcome::transfer_broken;
        }
        // empty() drops the cached reader; an unusable slot is left as it is and the file is
        // still replaced, so its answer is not needed.
        (void)slot.empty();  // NOLINT(bugprone-standalone-empty)
        if (!folder.rename(city_part_name, city_file_name)) return CityRefreshOutcome::rename_failed;
        return CityRefreshOutcome::downloaded;
    }
    return CityRefreshOutcome::requests_failed;
}

CityRefreshSetup city_refresh_setup(std::shared_ptr<const HeldFolder> ipdb_folder,
                                    const std::optional<std::string>& origin_variable) {
    CityRefreshSetup setup;
    setup.ipdb_folder = std::move(ipdb_folder);
    setup.origin = city_download_origin(origin_variable, LARKSPAN_CITY_DB_ORIGIN);
    return setup;
}

void start_city_refresh(LookupState& state, CityRefreshSetup setup) {
    if (state.refresh.joinable()) return;
    state.refresh = std::jthread([&slot = state.city, setup = std::move(setup)](std::stop_token stop) {
        (void)refresh_city_db(slot, setup, stop);
    });
}

}  // namespace lark
