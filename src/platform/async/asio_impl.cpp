// The one translation unit that compiles Boost.Asio (BOOST_ASIO_SEPARATE_COMPILATION is set for
// every target).
#include <boost/asio/impl/src.hpp>
