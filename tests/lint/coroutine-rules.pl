#!/usr/bin/perl
# Checks the sources for four coroutine forms that GCC 12.2, Debian 12's
# compiler, translates wrongly:
#
#  1. co_await in the condition of an if, while, for or switch statement
#     (GCC bug 106188): the frame is laid out wrongly and the coroutine crashes
#     when it resumes. Await into a named local first:
#         const bool expired = co_await clock.sleep(wait, token);
#         if (!expired) ...
#
#  2. A lambda written inside an awaited expression, as in
#         co_await withWalletToken([this](QString token) { ... });
#     The lambda temporary is destroyed twice, once without having been
#     built. Name the lambda first and pass the name.
#
#  3. A conditional inside an awaited expression, as in
#         co_await performScan(path.isEmpty() ? home : path, ...);
#     The temporary the conditional makes is destroyed twice when the
#     coroutine resumes: a string's data is freed while still in use. Name
#     the value first.
#
#  4. A named task moved into the awaited expression, as in
#         co_await std::move(scanning);
#     QCoro moves it into a temporary of the awaited expression. Await it in
#     place:
#         co_await kept(scanning);   // util/coro/KeptTask.h
#
# Usage: coroutine-rules.pl <source root>; exits 1 and lists each place found.
use strict;
use warnings;
use File::Find;

my $root = shift or die "usage: $0 <source root>\n";
my @files;
find(sub { push @files, $File::Find::name if /\.(cpp|h)$/ },
     grep { -d } map { "$root/$_" } qw(src tools tests bench fuzz));

my $failures = 0;
for my $file (sort @files) {
    open(my $fh, '<', $file) or die "$file: $!";
    my $text = do { local $/; <$fh> };
    close $fh;
    # Blank out comments and string literals, keeping line breaks, so that
    # neither can match.
    $text =~ s{//[^\n]*}{}g;
    $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
    $text =~ s{"(?:\\.|[^"\\\n])*"}{""}g;

    while ($text =~ /\b(?:if|while|for|switch)\s*\(/g) {
        my $start = $-[0];
        my $depth = 1;
        my $pos = pos($text);
        while ($depth > 0 && $pos < length $text) {
            my $ch = substr($text, $pos++, 1);
            $depth++ if $ch eq '(';
            $depth-- if $ch eq ')';
        }
        my $condition = substr($text, $start, $pos - $start);
        report($file, $text, $start, 'co_await in a statement condition') if $condition =~ /\bco_await\b/;
    }
    while ($text =~ /\bco_await\b/g) {
        my $start = $-[0];
        my $end = index($text, ';', $start);
        $end = length $text if $end < 0;
        my $expression = substr($text, $start, $end - $start);
        report($file, $text, $start, 'lambda written inside an awaited expression')
            if $expression =~ /\[[^\[\]]*\]\s*(?:\(|\{|mutable\b|->)/;
        report($file, $text, $start, 'named task moved into an awaited expression (await it with kept())')
            if $expression =~ /^co_await\s+std::move\s*\(/;
        report($file, $text, $start, 'conditional inside an awaited expression')
            if $expression =~ /\?/;
    }
}

sub report {
    my ($file, $text, $offset, $what) = @_;
    my $line = 1 + (substr($text, 0, $offset) =~ tr/\n//);
    print "$file:$line: $what\n";
    $failures++;
}

if ($failures) {
    print STDERR "$failures coroutine form(s) that GCC 12 miscompiles; see the comment at the top of $0\n";
    exit 1;
}
print "no coroutine forms that GCC 12 miscompiles\n";
