# The headers' own version is not checked: Debian 12 ships 3.11.
set(PACKAGE_VERSION 3.11)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
