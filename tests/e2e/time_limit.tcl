# args: -T 1 status: 152
fconfigure stdout -buffering line
# The CPU-time limit ends a busy script with a status of its own (its message goes to standard
# error), not with an abort.
while 1 {}
