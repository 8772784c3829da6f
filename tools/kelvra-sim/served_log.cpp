#include "kelvra-sim/served_log.h"

namespace kelvra::simrun {

std::size_t ServedLog::size() const {
    const std::lock_guard lock(mutex_);
    return text_.size();
}

std::string ServedLog::From(std::size_t offset) const {
    const std::lock_guard lock(mutex_);
    return offset < text_.size() ? text_.substr(offset) : std::string();
}

std::streamsize ServedLog::xsputn(const char* text, std::streamsize count) {
    {
        const std::lock_guard lock(mutex_);
        text_.append(text, static_cast<std::size_t>(count));
        // In the lock, so that the echo keeps the log's order; the echo only queues the text.
        echo_.Write(std::string_view(text, static_cast<std::size_t>(count)));
    }
    grew_();
    return count;
}

ServedLog::int_type ServedLog::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
}

}  // namespace kelvra::simrun
