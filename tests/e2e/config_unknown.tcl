# args: -m nosuch status: 2
fconfigure stdout -buffering line
# An unknown configuration is refused by name before the script runs anything: no machine of
# another configuration is built in its place.
puts $config
exit
