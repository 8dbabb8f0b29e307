// Asio and Beast are compiled once here (separate compilation keeps the other files quick to build).
#include "base/asio.hpp"
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
