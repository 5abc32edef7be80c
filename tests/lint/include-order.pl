#!/usr/bin/perl
# Checks that every source file under src/ includes only its own library's
# headers and those of the libraries below it, in the order the build links
# them (the role folders' order is read from src/tarnbolt/CMakeLists.txt):
#
#   util <- platform <- gesturekit <- designkit <- backend
#        <- subsystem logic (forms <- notes <- routines <- results <- notch
#                            <- shortcuts)
#        <- tools <- agent
#        <- runners on the agent run (routines/run <- cleanup/run
#                                   <- instant/run <- forms/run <- telegram)
#        <- model
#        <- views (gestureswindow <- voice <- results/views <- notes/views
#                  <- routines/views <- forms/views <- notch/views <- command
#                  <- telegram/views <- menubar <- onboarding)
#        <- app
#
# The subsystem logic folders hold what the tools and the model use: the form
# report, the notes store, the routine store and parser, the card, fact and
# found-file parsers. Their views live in a `views/` folder inside them, which
# is a library of its own among the views; a `run/` folder holds what runs on
# the agent run below the model. A folder under src/tarnbolt/ that is not
# declared there fails the check: give it its place in TARNBOLT_ROLE_FOLDERS.
#
# @known lists the includes that break the order today; each is to go (the
# check reports the ones that no longer occur, so the list can shrink).
#
# Usage: include-order.pl <source root>; exits 1 and lists each include found
# out of order.
use strict;
use warnings;
use File::Find;

my $root = shift or die "usage: $0 <source root>\n";

# The libraries below the application module, then the role folders in the
# order src/tarnbolt/CMakeLists.txt links them (TARNBOLT_ROLE_FOLDERS).
my @order = qw(util platform gesturekit designkit);
{
    my $cmake = "$root/src/tarnbolt/CMakeLists.txt";
    open(my $fh, '<', $cmake) or die "$cmake: $!";
    my $text = do { local $/; <$fh> };
    close $fh;
    $text =~ /set\(TARNBOLT_ROLE_FOLDERS\s+(.*?)\)/s or die "$cmake: no TARNBOLT_ROLE_FOLDERS\n";
    push @order, split(' ', $1);
}
my %rank;
@rank{@order} = (0 .. $#order);

my %known = map { ($_ => 1) } (
);

sub layer_of_file {
    my ($rel) = @_;
    return $1 if $rel =~ m{^src/(util|platform|gesturekit)/};
    return "$1/$2" if $rel =~ m{^src/tarnbolt/([^/]+)/(views|run)/};
    return $1 if $rel =~ m{^src/tarnbolt/([^/]+)/};
    return undef;
}

sub layer_of_include {
    my ($inc) = @_;
    return $1 if $inc =~ m{^(util|platform|gesturekit)/};
    return "$1/$2" if $inc =~ m{^tarnbolt/([^/]+)/(views|run)/};
    return $1 if $inc =~ m{^tarnbolt/([^/]+)/};
    return undef;
}

my @files;
find(sub { push @files, $File::Find::name if /\.(cpp|h)$/ }, "$root/src");

my $failures = 0;
my %seen_known;
for my $file (sort @files) {
    (my $rel = $file) =~ s{^\Q$root\E/}{};
    my $from = layer_of_file($rel);
    next unless defined $from;
    if (!exists $rank{$from}) {
        print "$rel: folder '$from' has no place in the declared library order\n";
        $failures++;
        next;
    }
    open(my $fh, '<', $file) or die "$file: $!";
    while (my $line = <$fh>) {
        next unless $line =~ /^\s*#\s*include\s*"([^"]+)"/;
        my $inc = $1;
        my $to = layer_of_include($inc);
        next unless defined $to && $to ne $from;
        my $key = "$rel -> $inc";
        if (!exists $rank{$to}) {
            print "$rel:$.: includes $inc from undeclared folder '$to'\n";
            $failures++;
        } elsif ($rank{$to} > $rank{$from}) {
            if ($known{$key}) {
                $seen_known{$key} = 1;
                next;
            }
            print "$rel:$.: $from may not include $inc ($to is above it)\n";
            $failures++;
        }
    }
    close $fh;
}
for my $key (sort keys %known) {
    print "note: no longer found, drop it from the known list: $key\n" unless $seen_known{$key};
}
exit($failures ? 1 : 0);
