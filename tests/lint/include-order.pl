#!/usr/bin/perl
# Checks that every source file under src/ includes only its own library's
# headers and those of the libraries below it, in the declared order:
#
#   util <- platform <- gesturekit <- designkit <- backend
#        <- subsystem logic (forms <- notes <- routines <- results)
#        <- tools <- agent <- model
#        <- views (gestureswindow <- voice <- notch <- command <- menubar)
#        <- app
#
# The subsystem logic folders hold what the tools and the model use: the form
# report, the notes store, the routine store and parser, the card, fact and
# found-file parsers. Their views, when they come, go in folders of their own
# among the views. A folder under src/tarnbolt/ that is not declared here
# fails the check: give it its place in @order. The central model's files
# still live in src/tarnbolt/app/ beside the hub; %model_files names them.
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

my @order = qw(
    util platform gesturekit designkit backend
    forms notes routines results
    tools agent model
    gestureswindow voice notch command menubar
    app
);
my %rank;
@rank{@order} = (0 .. $#order);

my %model_files = map { ("src/tarnbolt/app/$_" => 1) } qw(
    TarnboltModel.h TarnboltModel.cpp RequestRoad.cpp ToolDispatch.cpp
    FinalPresentation.cpp AgentLoop.cpp InstantActions.cpp InstantReports.h
    AppAppearance.h AppAppearance.cpp
);

my %known = map { ($_ => 1) } (
    # The wallet token reaches back into the model, and the model includes it.
    'src/tarnbolt/backend/WalletToken.h -> tarnbolt/app/TarnboltModel.h',
    'src/tarnbolt/backend/WalletToken.cpp -> tarnbolt/app/TarnboltModel.h',
    # The agent transport reads the model choice itself instead of being given it.
    'src/tarnbolt/backend/AgentTransport.cpp -> tarnbolt/menubar/ModelChoice.h',
    # The model holds view folders' types; their logic parts belong below it.
    'src/tarnbolt/app/TarnboltModel.h -> tarnbolt/command/CustomShortcut.h',
    'src/tarnbolt/app/TarnboltModel.cpp -> tarnbolt/menubar/ModelChoice.h',
    'src/tarnbolt/app/InstantReports.h -> tarnbolt/notch/Probes.h',
    # The request context is built in the command bar's folder.
    'src/tarnbolt/app/RequestRoad.cpp -> tarnbolt/command/DroppedFiles.h',
);

sub layer_of_file {
    my ($rel) = @_;
    return 'model' if $model_files{$rel};
    return $1 if $rel =~ m{^src/(util|platform|gesturekit)/};
    return $1 if $rel =~ m{^src/tarnbolt/([^/]+)/};
    return undef;
}

sub layer_of_include {
    my ($inc) = @_;
    return 'model' if $model_files{"src/$inc"};
    return $1 if $inc =~ m{^(util|platform|gesturekit)/};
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
