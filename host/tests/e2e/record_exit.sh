#!/bin/sh
# WebKitWebDriver starts this in place of the program: runs it and records its exit status.
status_file=$1
shift
"$@"
echo $? > "$status_file"
