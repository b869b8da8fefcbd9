#!/bin/sh
# Stands in for the user's default browser: notes the address it was asked to open.
echo "$2" >> "$1"
