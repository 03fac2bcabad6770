import { ChangeDetectionStrategy, Component, computed, inject, OnInit, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { tk } from '../core/i18n/translate';
import { TPipe } from '../core/i18n/pipes';
import { PageBase } from '../core/page-base';
import { BacktestApiService, FullRun } from './backtest-api';
import { BacktestChartComponent } from './backtest-chart.component';
import { fixed, saveTextFile } from './download';
import { MonteCarloPanelComponent } from './monte-carlo-panel.component';
import { runDetailView, testerResultRows } from './run-detail';
import {
  cellText,
  ParamView,
  rawSetText,
  returnOnDeposit,
  shownParameters,
  signedPct,
  stageClass,
  statText,
  verdictClass,
  walkForwardIdOf,
} from './run-view';

/** One stored run in full: figures, curve, diagnostics, parameters, statistics, deals, Monte Carlo. */
@Component({
  selector: 'app-run-detail',
  imports: [FormsModule, RouterLink, TPipe, BacktestChartComponent, MonteCarloPanelComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './run-detail.component.html',
  styleUrl: './backtests.css',
})
export class RunDetailComponent extends PageBase implements OnInit {
  private readonly api = inject(BacktestApiService);
  private readonly i18n = inject(I18nService);
  private readonly route = inject(ActivatedRoute);

  protected readonly monthNames = [
    tk('Jan'),
    tk('Feb'),
    tk('Mar'),
    tk('Apr'),
    tk('May'),
    tk('Jun'),
    tk('Jul'),
    tk('Aug'),
    tk('Sep'),
    tk('Oct'),
    tk('Nov'),
    tk('Dec'),
  ];
  protected readonly dealHeaders = [
    tk('Ticket'),
    tk('Time'),
    tk('Type'),
    tk('Entry'),
    tk('Symbol'),
    tk('Volume'),
    tk('Price'),
    tk('Profit'),
    tk('Comm.'),
    tk('Swap'),
    tk('Fee'),
    tk('Magic'),
    tk('Position'),
    tk('Comment'),
  ];
  protected readonly run = signal<FullRun | null>(null);
  protected readonly view = computed(() => {
    const run = this.run();
    return run ? runDetailView(run) : null;
  });
  protected readonly chart = computed(() =>
    (this.view()?.chart ?? []).map((s) => ({ ...s, title: this.i18n.t(s.title) })),
  );
  protected readonly resultRows = computed(() => testerResultRows(this.run()?.results?.TesterStats));
  protected readonly paramView = signal<ParamView>('all');
  protected readonly paramFilter = signal('');
  protected setName = '';
  protected readonly savedPaths = signal<string[]>([]);
  protected readonly saving = signal(false);
  protected readonly fixed = fixed;
  protected readonly statText = statText;
  protected readonly cellText = cellText;
  protected readonly stageClass = stageClass;
  protected readonly verdictClass = verdictClass;

  protected readonly shownParams = computed(() => {
    const v = this.view();
    return v ? shownParameters(v.params, v.overrides, this.paramView(), this.paramFilter()) : [];
  });
  protected readonly rawSet = computed(() => {
    const run = this.run();
    return run ? rawSetText(run) : '';
  });
  protected readonly wfId = computed(() => {
    const run = this.run();
    return run ? walkForwardIdOf(run) : null;
  });
  protected readonly returnText = computed(() => {
    const run = this.run();
    const pct = run ? returnOnDeposit(run) : null;
    return pct === null ? null : signedPct(pct);
  });

  ngOnInit(): void {
    const id = Number(this.route.snapshot.paramMap.get('id'));
    if (Number.isFinite(id) && id > 0) void this.load(id);
  }

  private async load(id: number): Promise<void> {
    try {
      const run = await firstValueFrom(this.api.run(id), { defaultValue: null });
      if (!run) return;
      this.run.set(run);
      this.setName = runDetailView(run).setName;
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading run {id} failed', { id }));
    }
  }

  protected fileName(): string {
    const name = this.setName.trim() || this.view()?.setName || 'run.set';
    return name.toLowerCase().endsWith('.set') ? name : `${name}.set`;
  }

  protected async copySet(): Promise<void> {
    try {
      await navigator.clipboard.writeText(this.rawSet());
      this.logNotifySuccess(this.i18n.t('Copied .set parameters to clipboard'));
    } catch {
      this.notify.showToast(this.i18n.t('Could not copy .set parameters to clipboard'), 'error');
    }
  }

  protected async downloadSet(): Promise<void> {
    const run = this.run();
    if (!run) return;
    const name = this.fileName();
    try {
      const text = await firstValueFrom(this.api.runSetText(run.id), { defaultValue: '' });
      saveTextFile(name, text || this.rawSet());
      this.logNotifySuccess(this.i18n.t('Downloaded {file}', { file: name }));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Failed to download .set file'));
    }
  }

  protected async saveSet(): Promise<void> {
    const run = this.run();
    if (!run) return;
    this.saving.set(true);
    try {
      const answer = await firstValueFrom(this.api.saveRunSet(run.id, this.fileName()));
      this.setName = answer.fileName;
      this.savedPaths.set(answer.savedPaths ?? []);
      this.logNotifySuccess(
        this.i18n.t('Saved {file} ({count} params) to MQL Tester profiles', {
          file: answer.fileName,
          count: answer.paramCount,
        }),
      );
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Saving .set to MQL Tester failed'));
    } finally {
      this.saving.set(false);
    }
  }

  protected isOverride(key: string): boolean {
    return !!this.view()?.overrides.some(([k]) => k === key);
  }
}
